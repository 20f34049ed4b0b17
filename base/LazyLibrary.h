#pragma once
#include <dlfcn.h>

namespace pelko {

// A system library opened by its ABI name the first time one of its
// functions is needed, instead of at program start.  Some libraries bring
// dozens of others with them (a TLS stack, Kerberos, LDAP, compressors);
// commands that never use them then start without loading any of those.
// The library stays loaded for the life of the process.
class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Sets `f` to the library's function `name`; false (and `f` null) when the
  // library or the function is missing.
  template <typename F>
  bool Get(F& f, const char* name) const {
    f = handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
    return f != nullptr;
  }

 private:
  void* handle_;
};

}  // namespace pelko
