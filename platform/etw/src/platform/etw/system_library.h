#pragma once

#include <string>

// Loading a system library by name and looking its functions up by name, as the event tracing
// code does on Windows. The names are the Windows ones, compared without regard to case; the
// libraries are built in.
namespace platform {

using LibraryHandle = const void*;

// Null when no such library exists.
LibraryHandle LoadSystemLibrary(const std::u16string& name);
// Null when the library has no such function.
void* GetLibraryFunction(LibraryHandle library, const char* name);

// Makes a library fail to load, or one function go missing, for tests of the callers' fallbacks.
void HideSystemLibraryForTesting(const std::u16string& name);
void HideLibraryFunctionForTesting(const char* name);

}  // namespace platform
