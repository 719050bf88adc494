// The names the loaded library resolves: exactly the exported ones, each `_`
// name at its plain name's address and each VB entry at its own.
#include <map>
#include <set>
#include <string>

#include "DynamicSymbols.h"
#include "ExportTable.h"
#include "LibraryTest.h"

namespace exports_test {
namespace {

using SymbolsTest = LibraryTest;

// The first name seen for an entry fixes that entry's address, and each later name of the same
// entry is compared with it. The set afterwards checks the other direction, that different entries
// do not fall together at one address.
TEST_F(SymbolsTest, ResolvesEachNameAtTheAddressOfItsEntry) {
    TLoadedModule& library = LoadLibrary();
    std::map<std::string, void*> entryAddress;
    for (const TExportName& name : ExportTable) {
        if (!name.Exported) continue;
        void* address = library.Address(name.Name);
        ASSERT_NE(address, nullptr) << name.Name;
        // `emplace` leaves an existing element alone, so `entry->second` is the address of the
        // first name seen, not of this one. The first name of an entry is therefore compared with
        // itself and passes.
        auto [entry, inserted] = entryAddress.emplace(name.Entry, address);
        EXPECT_EQ(address, entry->second) << name.Name << " is not at the address of " << name.Entry;
    }
    std::set<void*> distinct;
    for (const auto& [entry, address] : entryAddress) distinct.insert(address);
    EXPECT_EQ(distinct.size(), entryAddress.size()) << "two entry points share an address";
}

TEST_F(SymbolsTest, DoesNotResolveFormsANameLacksNorOperationsNotBuilt) {
    TLoadedModule& library = LoadLibrary();
    for (const char* absent : {"VBKVO_GenericBulkIn", "_GetPipes", "VBGetPipes", "_GetDeviceHandle",
                               "VBTARQEN_UploadFirmware", "_DEB_SetInterface"})
        EXPECT_EQ(library.Address(absent), nullptr) << absent;
    // The table's own names that are marked as not exported must be missing as well.
    for (const TExportName& name : ExportTable) {
        if (name.Exported) continue;
        EXPECT_EQ(library.Address(name.Name), nullptr) << name.Name;
    }
}

// What `nm -D` lists as defined in the library: its exported names and nothing else.
TEST_F(SymbolsTest, DynamicSymbolTableHoldsExactlyTheExportedNames) {
    const std::set<std::string> defined = DefinedDynamicSymbols(TARQEN_LIBRARY_PATH);
    std::set<std::string> exported;
    for (const TExportName& name : ExportTable)
        if (name.Exported) exported.insert(name.Name);
    EXPECT_EQ(defined, exported);
}

TEST_F(SymbolsTest, AnswersAlikeThroughAllThreeNames) {
    usbsim::SimBus::Instance().Attach(DigitalProduct);
    TLoadedModule& library = LoadLibrary();
    for (const char* name : {"GetDevices", "_GetDevices", "VBGetDevices"})
        EXPECT_EQ(library.Get<uint32_t()>(name)(), 0x1u) << name;
}

}  // namespace
}  // namespace exports_test
