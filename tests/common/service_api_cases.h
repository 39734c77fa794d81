// One sequence of client requests, each with the state and the keyboard
// traffic it must leave, for two drivers: the suite's window messages on
// the host build and the session bus on Linux. Both reach the same service
// actions, so both must see the same. The sequence starts on a service's
// first start with the keyboard plugged in, and each step goes on from the
// one before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::api_cases {

enum class Request {
    SelectSlot,
    SwitchTemporarily,
    SwitchBack,
    Upload,
    UploadLighting,
    UploadSlot,
    Reload
};

struct Case {
    const char* name;
    Request request;
    int slot;              // for the requests that name one
    int slotAfter;         // the service's slot once the request is carried out
    int writes;            // reports written to the keyboard
    std::uint64_t traffic; // Fingerprint of those reports
};

// The fingerprint of no report at all.
inline constexpr std::uint64_t kNoTraffic = 14695981039346656037ull;

// clang-format off
inline const Case kCases[] = {
    {"select slot 3",                         Request::SelectSlot,        3, 3, 1, 0x1c253c7432d86cce},
    {"switch to slot 5 for a while",          Request::SwitchTemporarily, 5, 5, 1, 0x25fb19ae13c983d4},
    {"switch back",                           Request::SwitchBack,        0, 3, 1, 0x1c253c7432d86cce},
    {"switch back with nothing to return to", Request::SwitchBack,        0, 3, 0, kNoTraffic},
    {"upload the lighting of slot 2",         Request::UploadSlot,        2, 3, 2, 0x5beb5200b4dbdf39},
    {"upload the current slot with lighting", Request::UploadLighting,    0, 3, 27, 0xafb69566a951185f},
    {"upload the current slot's keys only",   Request::Upload,            0, 3, 25, 0x01f23cecd341a65f},
    {"reload",                                Request::Reload,            0, 3, 0, kNoTraffic},
};
// clang-format on

// FNV-1a over the reports, each as upper-case hex bytes ("0A 03 03 00")
// and a line end.
inline std::uint64_t Fingerprint(const std::vector<std::string>& reports) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::string& report : reports) {
        for (char c : report + "\n") {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

} // namespace orv::api_cases
