#pragma once

namespace pelko {

// Adapters over large libraries (PDF and DjVu pages, speech, the desktop
// keyring) are shared modules loaded on first use, so that a program or a
// command that never needs them does not load those libraries and theirs
// when it starts.  A module is looked for beside the running program, in
// ../lib/pelko from there, and in the build tree it was built in; never in
// the working folder or a folder named by the environment.
//
// The module's entry point `symbol`, or nullptr when the module is missing
// or cannot be loaded (callers then behave as when the library is absent).
void* ModuleSymbol(const char* module, const char* symbol);

}  // namespace pelko

// Exported entry points of the modules.
#define PELKO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
