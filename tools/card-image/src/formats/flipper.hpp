// What the Flipper Zero NFC device file's reader and writer share: the
// file type, the device types and the values every such file agrees on.
#pragma once

#include <string_view>
#include <utility>

#include "internal.hpp"

namespace vexa::card_image::detail::flipper {

inline constexpr std::string_view kFiletype = "Flipper NFC device";
inline constexpr std::string_view kUnknownByte = "??";
inline constexpr std::string_view kClassicDevice = "Mifare Classic";
inline constexpr std::string_view kUltralightDevice = "NTAG/Ultralight";
inline constexpr std::string_view kIso15693Device = "ISO15693-3";
inline constexpr std::uint8_t kBlockLocked = 0x01;
inline constexpr Atqa kUltralightAtqa = {0x44, 0x00};
inline constexpr std::uint8_t kUltralightSak = 0x00;
inline constexpr std::pair<ClassicSize, std::string_view> kClassicTypes[] = {
    {ClassicSize::kMini, "MINI"}, {ClassicSize::k1K, "1K"}, {ClassicSize::k4K, "4K"}};

}  // namespace vexa::card_image::detail::flipper
