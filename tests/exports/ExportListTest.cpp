// The export list itself: every ordinal used once, the forms in their order,
// and the numbers of names and entry points the export directory has.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExportTable.h"

namespace {

using Forms = std::vector<TExportForm>;

// Each operation name with its names' forms in ordinal order.
std::map<std::string, Forms> FormsByOperationName() {
    // Collects pointers into the table rather than copies, then sorts each list by ordinal, as the
    // table's own order is not relied on.
    std::map<std::string, std::vector<const TExportName*>> names;
    for (const TExportName& name : ExportTable) names[name.Operation].push_back(&name);
    std::map<std::string, Forms> forms;
    for (auto& [operation, list] : names) {
        std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->Ordinal < b->Ordinal; });
        for (size_t i = 0; i < list.size(); ++i) {
            // Checks while collecting: with a first ordinal of 58 the next must be 59, so a gap or
            // a duplicate fails the calling test.
            EXPECT_EQ(list[i]->Ordinal, list[0]->Ordinal + i) << operation << ": ordinals not consecutive";
            forms[operation].push_back(list[i]->Form);
        }
    }
    return forms;
}

TEST(ExportList, UsesEveryOrdinalFromOneTo395Once) {
    // A multiset keeps duplicates, so its size is the number of rows.
    std::multiset<uint32_t> ordinals;
    for (const TExportName& name : ExportTable) ordinals.insert(name.Ordinal);
    ASSERT_EQ(ordinals.size(), 395u);
    // With 395 rows and each ordinal from 1 to 395 found once, no row is left for an ordinal
    // outside that range.
    for (uint32_t ordinal = 1; ordinal <= 395; ++ordinal) EXPECT_EQ(ordinals.count(ordinal), 1u) << ordinal;
}

TEST(ExportList, GivesEachOperationNameItsFormsInOrder) {
    const Forms all{TExportForm::VB, TExportForm::Underscore, TExportForm::Plain};
    const Forms underscoreAndPlain{TExportForm::Underscore, TExportForm::Plain};
    const Forms plainOnly{TExportForm::Plain};
    const std::set<std::string> plainOnlyNames{"ADC_BulkAbort", "ADC_BulkContinuousDebug", "KVO_GenericBulkIn",
                                               "KVO_GenericBulkOut", "DEB_BulkIn", "DEB_BulkOut",
                                               "DEB_SetInterface", "GetDeviceHandle", "GetPipes"};
    const auto forms = FormsByOperationName();
    // The names account for all ordinals: 9 have one form, 1 has two and the other 128 have three,
    // and 9 + 2 + 384 = 395.
    EXPECT_EQ(forms.size(), 138u);
    for (const auto& [operation, given] : forms) {
        const Forms& expected = plainOnlyNames.count(operation) ? plainOnly
                                : operation == "TARQEN_UploadFirmware" ? underscoreAndPlain
                                                                       : all;
        EXPECT_EQ(given, expected) << operation;
    }
}

TEST(ExportList, NumbersItsOrdinalsAsTheDirectoryDoes) {
    struct Case {
        const char* name;
        uint32_t ordinal;
    };
    const Case cases[] = {{"VBGetDevices", 1},           {"_GetDevices", 2},
                          {"GetDevices", 3},             {"_TARQEN_UploadFirmware", 58},
                          {"TARQEN_UploadFirmware", 59}, {"ADC_BulkContinuousDebug", 387},
                          {"GetDeviceHandle", 395}};
    for (const Case& c : cases) {
        auto name = std::find_if(std::begin(ExportTable), std::end(ExportTable),
                                 [&](const TExportName& n) { return std::string(n.Name) == c.name; });
        // Stops the test before a missing name is dereferenced, as the end of the table cannot be
        // read.
        ASSERT_NE(name, std::end(ExportTable)) << c.name;
        EXPECT_EQ(name->Ordinal, c.ordinal) << c.name;
    }
}

// 137 operations and 127 VB entries; the two names of the double operation share both.
TEST(ExportList, Has264EntryPointsWithTheDoubleOperationSharingTwo) {
    std::set<std::string> entries, vbEntries;
    // VB entries are kept apart; the underscore and plain forms go into one set, where a shared
    // entry counts once. The two sets add up to 137 + 127 = 264.
    for (const TExportName& name : ExportTable) (name.Form == TExportForm::VB ? vbEntries : entries).insert(name.Entry);
    // The 138 operation names need 137 entries, and the 128 VB names 127, because the NoClear
    // names lead to the entries of DACOutputOpen.
    EXPECT_EQ(entries.size(), 137u);
    EXPECT_EQ(vbEntries.size(), 127u);
    std::map<std::string, std::string> entryOf;
    for (const TExportName& name : ExportTable) entryOf[name.Name] = name.Entry;
    // Indexing an absent name gives an empty string, which fails the comparison.
    EXPECT_EQ(entryOf["DACOutputOpenNoClear"], "DACOutputOpen");
    EXPECT_EQ(entryOf["_DACOutputOpenNoClear"], "DACOutputOpen");
    EXPECT_EQ(entryOf["VBDACOutputOpenNoClear"], "VBDACOutputOpen");
}

}  // namespace
