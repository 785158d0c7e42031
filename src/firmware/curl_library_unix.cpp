#include "firmware/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace vq {

namespace {

// The run-time name of the library the build compiled against (Debian's libcurl4).
constexpr const char* kLibraryName = "libcurl.so.4";

struct Loaded {
  CurlLibrary Calls;
  const CurlLibrary* Ready = nullptr;
  std::string Error;
};

void Load(Loaded& loaded) {
  // Kept for the life of the process: the calls are used from worker threads until it ends.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    loaded.Error = why ? why : kLibraryName;
    return;
  }
  CurlLibrary& c = loaded.Calls;
  bool all = true;
  const auto take = [&](auto& call, const char* name) {
    void* symbol = ::dlsym(handle, name);
    if (!symbol) {
      if (all) loaded.Error = std::string(kLibraryName) + " has no " + name;
      all = false;
      return;
    }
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
  if (!all) return;
  // Once, before any fetch thread uses the library.
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    loaded.Error = std::string(kLibraryName) + " did not start";
    return;
  }
  loaded.Ready = &loaded.Calls;
}

}  // namespace

const CurlLibrary* LoadCurlLibrary(std::string& error) {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] { Load(loaded); });
  if (!loaded.Ready) error = loaded.Error;
  return loaded.Ready;
}

}  // namespace vq
