// The registry of firmware-model factories, filled by the models' static initializers.
#include <mutex>

#include <usbsim/FirmwareModel.h>

namespace usbsim {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<ModelFactory> factories;
};

// Built on first use, so a model's static initializer may register before this file's run.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterModelFactory(ModelFactory factory) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.factories.push_back(std::move(factory));
}

std::vector<std::shared_ptr<FirmwareModel>> ModelsForProduct(uint16_t productId) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::vector<std::shared_ptr<FirmwareModel>> models;
    for (auto& factory : registry.factories)
        if (auto model = factory(productId)) models.push_back(std::move(model));
    return models;
}

}  // namespace usbsim
