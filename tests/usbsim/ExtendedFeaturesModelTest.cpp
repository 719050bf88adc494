// The extended-feature firmware stalls a change of the stored defaults that
// lacks its guard word, and reads back the table it stored.
#include <usbsim/models/ExtendedFeatures.h>

#include "UsbSimTest.h"

namespace usbsim::test {
namespace {

// A bare device gets the extended-feature model added by hand. Requests go straight to
// `HandleControl`, without a connection or a face in between, so the tests see the model's own
// reply. What the model stored is read both through a request and directly from `model_`.
class ExtendedFeaturesModelTest : public UsbSimTest {
protected:
    void SetUp() override {
        UsbSimTest::SetUp();
        device_ = SimBus::Instance().Attach(BareProduct);
        model_ = std::make_shared<ExtendedFeaturesModel>();
        device_->AddModel(model_);
    }

    ControlReply Out(uint16_t value, uint16_t subCommand, Bytes data = {}) {
        const auto length = static_cast<uint16_t>(data.size());
        return device_->HandleControl({0x40, 0x3C, value, subCommand, length}, data).reply;
    }

    std::shared_ptr<SimDevice> device_;
    std::shared_ptr<ExtendedFeaturesModel> model_;
};

TEST_F(ExtendedFeaturesModelTest, ChangesOfTheDefaultsNeedTheGuardWord) {
    // Each subcommand is sent twice, with the guard word and with another value, so the refusal
    // can come only from the value.
    for (uint16_t subCommand : {0x10, 0x11, 0x22}) {
        SCOPED_TRACE(subCommand);
        EXPECT_TRUE(Out(ExtendedFeaturesModel::DefaultsGuardWord, subCommand, {}).ok);
        const ControlReply refused = Out(0x1234, subCommand, {});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, error::GenFailure);
    }
    EXPECT_TRUE(Out(0, 0x51, {1}).ok);
    // Three subcommands sent twice plus the one above make 7, so refused commands are recorded
    // too.
    EXPECT_EQ(model_->Commands().size(), 7u);
}

TEST_F(ExtendedFeaturesModelTest, TheStoredTableIsReadBack) {
    EXPECT_TRUE(Out(ExtendedFeaturesModel::DefaultsGuardWord, 0x22, {1, 2, 3}).ok);
    // The refused write carries other data, so the checks below also show that a refusal leaves
    // the stored table as it was.
    EXPECT_FALSE(Out(0, 0x22, {9}).ok);
    const auto read = device_->HandleControl({0xC0, 0x3C, 0, 0x20, 2}, {});
    // The request asks for two bytes, so the three stored ones are cut to 1 and 2, while the model
    // still holds all three.
    EXPECT_EQ(read.reply.data, (Bytes{1, 2}));
    EXPECT_EQ(model_->DefaultsTable(), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace usbsim::test
