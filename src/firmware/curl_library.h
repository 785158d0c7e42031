#pragma once
// The libcurl calls the web fetch makes, reached through the library loaded when the first fetch starts
// rather than at program start: libcurl and the TLS, Kerberos and directory libraries beneath it take
// megabytes that a program which never fetches should not carry. Loading is the system's business, so
// another system adds a file beside curl_library_unix.cpp.

#include <curl/curl.h>

namespace vq {

struct CurlLibrary {
  decltype(&::curl_easy_init) EasyInit = nullptr;
  decltype(&::curl_easy_setopt) EasySetopt = nullptr;
  decltype(&::curl_easy_cleanup) EasyCleanup = nullptr;
  decltype(&::curl_easy_strerror) EasyStrerror = nullptr;
  decltype(&::curl_multi_init) MultiInit = nullptr;
  decltype(&::curl_multi_add_handle) MultiAddHandle = nullptr;
  decltype(&::curl_multi_remove_handle) MultiRemoveHandle = nullptr;
  decltype(&::curl_multi_perform) MultiPerform = nullptr;
  decltype(&::curl_multi_poll) MultiPoll = nullptr;
  decltype(&::curl_multi_info_read) MultiInfoRead = nullptr;
  decltype(&::curl_multi_wakeup) MultiWakeup = nullptr;
  decltype(&::curl_multi_cleanup) MultiCleanup = nullptr;
  decltype(&::curl_multi_strerror) MultiStrerror = nullptr;
  decltype(&::curl_url) Url = nullptr;
  decltype(&::curl_url_set) UrlSet = nullptr;
  decltype(&::curl_url_get) UrlGet = nullptr;
  decltype(&::curl_url_cleanup) UrlCleanup = nullptr;
  decltype(&::curl_free) Free = nullptr;
};

// The library with every call above, loaded and started once for the whole process; any thread. Null
// when it cannot be had (not installed, or a version without one of the calls).
const CurlLibrary* LoadCurlLibrary();

}  // namespace vq
