// What libtarqen_platform.so exports: the Win32 functions its headers declare
// and the usbsim API, none of its internals.
#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "DynamicSymbols.h"

namespace exports_test {
namespace {

// The name after each `WINAPI` in the source: what the header declares.
void AddDeclaredNames(const std::string& source, std::set<std::string>& names) {
    const std::string marker = "WINAPI";
    for (size_t at = source.find(marker); at != std::string::npos; at = source.find(marker, at + 1)) {
        size_t begin = at + marker.size();
        // Whitespace must follow the marker, which skips longer identifiers that merely begin with
        // it.
        if (begin >= source.size() || !std::isspace(static_cast<unsigned char>(source[begin]))) continue;
        while (begin < source.size() && std::isspace(static_cast<unsigned char>(source[begin]))) ++begin;
        size_t end = begin;
        while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_')) ++end;
        size_t paren = end;
        while (paren < source.size() && std::isspace(static_cast<unsigned char>(source[paren]))) ++paren;
        // A name counts only when an opening parenthesis follows: "WINAPI CloseHandle(" yields
        // CloseHandle, while "WINAPI *Callback)(" yields nothing because the star leaves the name
        // empty.
        if (end > begin && paren < source.size() && source[paren] == '(') names.insert(source.substr(begin, end - begin));
    }
}

std::set<std::string> DeclaredWin32Functions() {
    std::set<std::string> names;
    // Looks at the directory's direct entries only; a function declared in several headers is kept
    // once by the set.
    for (const auto& header : std::filesystem::directory_iterator(TARQEN_WINAPI_HEADERS)) {
        std::stringstream text;
        text << std::ifstream(header.path()).rdbuf();
        AddDeclaredNames(text.str(), names);
    }
    return names;
}

// Plain C names do not demangle and come back unchanged, which lets them match the declared names.
// The demangler allocates its result with malloc, hence the free deleter.
std::string Demangled(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                    &std::free);
    return status == 0 ? std::string(text.get()) : symbol;
}

bool IsUsbsimApi(const std::string& name) {
    // Type information and vtables demangle with a descriptive prefix before the namespace, so a
    // test for "usbsim::" alone would miss them.
    for (const char* prefix : {"usbsim::", "typeinfo for usbsim::", "typeinfo name for usbsim::", "vtable for usbsim::"})
        if (name.starts_with(prefix)) return true;
    // These two hooks lie outside the namespace and are matched by full signature, so a changed
    // parameter list has to be repeated here.
    return name == "WinapiHideProcAddress(char const*, bool)" || name == "WinapiObjectCount()";
}

TEST(PlatformSymbolsTest, ExportsTheDeclaredWin32FunctionsAndTheUsbsimApiOnly) {
    const std::set<std::string> declared = DeclaredWin32Functions();
    // If the header scan found nothing, the first loop below would pass without checking a single
    // name.
    ASSERT_GT(declared.size(), 40u);
    const std::set<std::string> defined = DefinedDynamicSymbols(TARQEN_PLATFORM_PATH);
    // The two loops check opposite directions: every declared function is exported, then every
    // export is either declared or part of the usbsim API.
    for (const std::string& name : declared) EXPECT_TRUE(defined.count(name)) << name << " is not exported";
    for (const std::string& symbol : defined) {
        const std::string name = Demangled(symbol);
        EXPECT_TRUE(declared.count(name) || IsUsbsimApi(name)) << name << " is exported";
    }
}

}  // namespace
}  // namespace exports_test
