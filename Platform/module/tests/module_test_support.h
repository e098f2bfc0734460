// What the module tests share: the paths of the test libraries, the DllMain log they write, files
// in the test's own directory, and a reader for resource bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "module/module.h"

namespace module_test {

inline constexpr char kLibrary[] = MODULE_TEST_LIBRARY;
inline constexpr char kFailingLibrary[] = MODULE_TEST_FAILING;
inline constexpr char kLinkedLibrary[] = MODULE_TEST_LINKED;
inline constexpr char kFiles[] = MODULE_TEST_FILES;

// The constructor and DllMain calls of the test libraries since the last ClearLog, e.g.
// "constructed;attach;".
std::string Log();
void ClearLog();

// Whether the dynamic linker has that file loaded (without loading it).
bool IsLoaded(const std::string& path);

// A fresh directory for this test's files, inside the test process's platform prefix.
std::string TestDirectory();
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The bytes of a resource, found by FindResourceExA; empty with a test failure when absent.
std::vector<uint8_t> ResourceBytes(HMODULE module, LPCSTR type, LPCSTR name, WORD language = 0);
std::vector<uint8_t> Bytes(const std::string& text);

}  // namespace module_test
