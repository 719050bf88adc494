// What libtarqen_platform.so exports: the Win32 functions its headers declare
// and the usbsim API, none of its internals.
#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "DynamicSymbols.h"

namespace exports_test {
namespace {

std::set<std::string> DeclaredWin32Functions() {
    std::set<std::string> names;
    const std::regex declaration(R"(WINAPI\s+(\w+)\s*\()");
    for (const auto& header : std::filesystem::directory_iterator(TARQEN_WINAPI_HEADERS)) {
        std::stringstream text;
        text << std::ifstream(header.path()).rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator match(source.begin(), source.end(), declaration), end; match != end; ++match)
            names.insert((*match)[1]);
    }
    return names;
}

std::string Demangled(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                    &std::free);
    return status == 0 ? std::string(text.get()) : symbol;
}

bool IsUsbsimApi(const std::string& name) {
    for (const char* prefix : {"usbsim::", "typeinfo for usbsim::", "typeinfo name for usbsim::", "vtable for usbsim::"})
        if (name.starts_with(prefix)) return true;
    return name == "WinapiHideProcAddress(char const*, bool)";
}

TEST(PlatformSymbolsTest, ExportsTheDeclaredWin32FunctionsAndTheUsbsimApiOnly) {
    const std::set<std::string> declared = DeclaredWin32Functions();
    ASSERT_GT(declared.size(), 40u);
    const std::set<std::string> defined = DefinedDynamicSymbols(TARQEN_PLATFORM_PATH);
    for (const std::string& name : declared) EXPECT_TRUE(defined.count(name)) << name << " is not exported";
    for (const std::string& symbol : defined) {
        const std::string name = Demangled(symbol);
        EXPECT_TRUE(declared.count(name) || IsUsbsimApi(name)) << name << " is exported";
    }
}

}  // namespace
}  // namespace exports_test
