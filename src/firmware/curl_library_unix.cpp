#include "firmware/curl_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace vq {

namespace {

// The run-time name of the library the build compiled against (Debian's libcurl4).
constexpr const char* kLibraryName = "libcurl.so.4";

// The loaded library, or null when it cannot be had.
const CurlLibrary* Load(CurlLibrary& c) {
  // Kept for the life of the process: the calls are used from worker threads until it ends.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  bool all = true;
  const auto take = [&](auto& call, const char* name) {
    void* symbol = ::dlsym(handle, name);
    all = all && symbol != nullptr;
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(symbol);
  };
  take(c.EasyInit, "curl_easy_init");
  take(c.EasySetopt, "curl_easy_setopt");
  take(c.EasyCleanup, "curl_easy_cleanup");
  take(c.EasyStrerror, "curl_easy_strerror");
  take(c.MultiInit, "curl_multi_init");
  take(c.MultiAddHandle, "curl_multi_add_handle");
  take(c.MultiRemoveHandle, "curl_multi_remove_handle");
  take(c.MultiPerform, "curl_multi_perform");
  take(c.MultiPoll, "curl_multi_poll");
  take(c.MultiInfoRead, "curl_multi_info_read");
  take(c.MultiWakeup, "curl_multi_wakeup");
  take(c.MultiCleanup, "curl_multi_cleanup");
  take(c.MultiStrerror, "curl_multi_strerror");
  take(c.Url, "curl_url");
  take(c.UrlSet, "curl_url_set");
  take(c.UrlGet, "curl_url_get");
  take(c.UrlCleanup, "curl_url_cleanup");
  take(c.Free, "curl_free");
  decltype(&::curl_global_init) globalInit = nullptr;
  take(globalInit, "curl_global_init");
  // Once, before any fetch thread uses the library.
  if (!all || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &c;
}

}  // namespace

const CurlLibrary* LoadCurlLibrary() {
  static CurlLibrary calls;
  static const CurlLibrary* const loaded = Load(calls);  // once, thread-safe
  return loaded;
}

}  // namespace vq
