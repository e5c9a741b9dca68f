#pragma once
// A system service that a test replaces for a scope: while an override lives, the program's
// accessor for the service answers with the stand-in it was given, and the previous one (the
// system's, or an outer test's) comes back when it ends.
//
//   platform::RecordingSoundPlayer sounds;
//   platform::SoundPlayerOverride use(sounds);   // soundPlayer() is now `sounds`

namespace platform {

template <class Service>
class ServiceOverride {
public:
    explicit ServiceOverride(Service& replacement) : previous_(installed_) { installed_ = &replacement; }
    ~ServiceOverride() { installed_ = previous_; }
    ServiceOverride(const ServiceOverride&) = delete;
    ServiceOverride& operator=(const ServiceOverride&) = delete;

    // The stand-in in use, or null when the system's service serves.
    static Service* installed() { return installed_; }

private:
    static inline Service* installed_ = nullptr;
    Service* previous_;
};

}  // namespace platform
