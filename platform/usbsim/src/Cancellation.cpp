#include <usbsim/Cancellation.h>

namespace usbsim {

void Cancellation::Cancel() {
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (wake_) wake_();
}

Cancellation::WakeScope::WakeScope(Cancellation* cancellation, std::function<void()> wake)
    : cancellation_(cancellation) {
    if (!cancellation_) return;
    std::lock_guard lock(cancellation_->mutex_);
    cancellation_->wake_ = std::move(wake);
}

Cancellation::WakeScope::~WakeScope() {
    if (!cancellation_) return;
    std::lock_guard lock(cancellation_->mutex_);
    cancellation_->wake_ = nullptr;
}

}  // namespace usbsim
