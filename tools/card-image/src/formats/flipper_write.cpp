// Writing Flipper Zero NFC device files (.nfc) in version 4, with the
// comment lines a Flipper writes and the lines of other fields a Flipper
// file read had.
#include "flipper.hpp"

namespace vexa::card_image::detail {

namespace {

using namespace flipper;

// Files are always written as version 4, so ATQA goes out most significant byte first and
// Ultralight models get their own type line.
constexpr int kWrittenVersion = 4;
constexpr std::string_view kDeviceTypesComment =
    "# Device type can be ISO14443-3A, ISO14443-3B, ISO14443-4A, ISO14443-4B, ISO15693-3, "
    "FeliCa, NTAG/Ultralight, Mifare Classic, Mifare Plus, Mifare DESFire, SLIX, ST25TB, EMV";

// Both overloads render bytes through to_spaced_hex, one for vectors and one for fixed arrays.
std::string spaced(const Bytes& bytes) { return to_spaced_hex(bytes.data(), bytes.size()); }
template <std::size_t N>
std::string spaced(const std::array<std::uint8_t, N>& bytes) {
  return to_spaced_hex(bytes.data(), N);
}

// Every written file starts with these lines in this order; a Filetype line first is what
// sniff_flipper and parse_flipper look for.
std::string header_text(std::string_view device_type, const Bytes& uid) {
  std::string out = "Filetype: " + std::string(kFiletype) + "\n";
  out += "Version: " + std::to_string(kWrittenVersion) + "\n";
  out += std::string(kDeviceTypesComment) + "\n";
  out += "Device type: " + std::string(device_type) + "\n";
  out += "# UID is common for all formats\n";
  out += "UID: " + spaced(uid) + "\n";
  return out;
}

std::string type_a_text(const Atqa& atqa, std::uint8_t sak) {
  std::string out = "# ISO14443-3A specific data\n";
  // An ATQA stored as {0x44, 0x00} is written as "00 44", and the version 4 reader swaps it back.
  out += "ATQA: " + hex_byte(atqa[1]) + " " + hex_byte(atqa[0]) + "\n";  // MSB first
  out += "SAK: " + hex_byte(sak) + "\n";
  return out;
}

// Fields::unused keeps comment lines as keys with an empty value. A key starting with '#' is
// written alone, and any other key as "key: value".
std::string extra_text(const ExtraFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields)
    out += key.starts_with('#') ? key + "\n" : key + ": " + value + "\n";
  return out;
}

// A 2K card has no entry in kClassicTypes and is refused with an Error.
std::string write_classic(const ClassicImage& image) {
  std::string_view type;
  for (const auto& [s, name] : kClassicTypes)
    if (s == image.size) type = name;
  if (type.empty()) {
    throw Error("the Flipper format has no MIFARE Classic " +
                std::string(classic_size_name(image.size)) + " type (only MINI, 1K and 4K)");
  }
  // These offsets into block 0 are used when the image reports no UID, ATQA or SAK: UID bytes 0 to
  // 3, SAK byte 5, and ATQA bytes 6 and 7.
  constexpr unsigned kShortUid = 4, kSak = 5, kAtqa = 6;
  const auto& d = image.data;
  std::string out = header_text(kClassicDevice,
                                image.card_uid().value_or(Bytes(d.begin(), d.begin() + kShortUid)));
  out += type_a_text(image.card_atqa().value_or(Atqa{d[kAtqa], d[kAtqa + 1]}),
                     image.card_sak().value_or(d[kSak]));
  out += "# Mifare Classic specific data\n";
  out += "Mifare Classic type: " + std::string(type) + "\n";
  out += "Data format version: 2\n";
  out += "# Mifare Classic blocks, '?\?' means unknown data\n";
  for (unsigned b = 0; b < image.blocks(); ++b) {
    out += "Block " + std::to_string(b) + ":";
    for (unsigned i = 0; i < kClassicBlockSize; ++i)
      out +=
          " " + (image.byte_known(b, i) ? hex_byte(image.block(b)[i]) : std::string(kUnknownByte));
    out += "\n";
  }
  return out + extra_text(image.flipper_fields);
}

std::string write_ultralight(const UltralightImage& image) {
  const UltralightModel* model = ultralight_model(image.type);
  std::string out = header_text(kUltralightDevice, image.card_uid());
  // An absent ATQA or SAK falls back to the fixed values the reader drops, so an unchanged image
  // rewrites the same lines.
  out += type_a_text(image.atqa.value_or(kUltralightAtqa), image.sak.value_or(kUltralightSak));
  out += "# NTAG/Ultralight specific data\n";
  out += "Data format version: 2\n";
  // An image type with no model falls back to the name of the first listed model.
  out += "NTAG/Ultralight type: " +
         std::string(model ? model->name : ultralight_models().front().name) + "\n";
  out += "Signature: " +
         spaced(image.signature.value_or(std::array<std::uint8_t, kUltralightSignatureSize>{})) +
         "\n";
  out += "Mifare version: " +
         spaced(image.version.value_or(std::array<std::uint8_t, kUltralightVersionSize>{})) + "\n";
  for (unsigned c = 0; c < kUltralightCounters; ++c) {
    out += "Counter " + std::to_string(c) + ": " + std::to_string(image.counters[c].value) + "\n";
    out += "Tearing " + std::to_string(c) + ": " + hex_byte(image.counters[c].tearing) + "\n";
  }
  // Only read pages are written, and Pages read states how many, so the reader accepts the file
  // without lines for the rest.
  unsigned read = image.pages_read.value_or(image.page_count());
  out += "Pages total: " + std::to_string(image.page_count()) + "\n";
  out += "Pages read: " + std::to_string(read) + "\n";
  for (unsigned p = 0; p < read; ++p)
    out += "Page " + std::to_string(p) + ": " +
           to_spaced_hex(image.pages.data() + p * kPageSize, kPageSize) + "\n";
  out += "Failed authentication attempts: " + std::to_string(image.failed_auth_attempts) + "\n";
  return out + extra_text(image.flipper_fields);
}

std::string write_iso15693(const Iso15693Image& image) {
  std::string device(image.flipper_device_type.value_or(std::string(kIso15693Device)));
  // An absent UID becomes zero bytes of the ISO 15693 UID size.
  std::string out = header_text(device, image.uid.value_or(Bytes(kIso15693UidSize, 0)));
  out += "# ISO15693-3 specific data\n";
  out += "# Data Storage Format Identifier\n";
  out += "DSFID: " + hex_byte(image.dsfid.value_or(0)) + "\n";
  out += "# Application Family Identifier\n";
  out += "AFI: " + hex_byte(image.afi.value_or(0)) + "\n";
  out += "# IC Reference - Vendor specific meaning\n";
  out += "IC Reference: " + hex_byte(image.ic_reference.value_or(0)) + "\n";
  out += "# Lock Bits\n";
  out +=
      std::string("Lock DSFID: ") + (image.dsfid_locked.value_or(false) ? "true" : "false") + "\n";
  out += std::string("Lock AFI: ") + (image.afi_locked.value_or(false) ? "true" : "false") + "\n";
  out += "# Number of memory blocks, valid range = 1..256\n";
  out += "Block Count: " + std::to_string(image.block_count()) + "\n";
  out += "# Size of a single memory block, valid range = 01...20 (hex)\n";
  out += "Block Size: " + hex_byte(static_cast<std::uint8_t>(image.block_size)) + "\n";
  out += "Data Content: " + spaced(image.data) + "\n";
  out += "# Block Security Status: 01 = locked, 00 = not locked\n";
  // One status byte per block, left unlocked where block_locked is absent or too short. The Lock
  // lines above are always written, so the reader treats this as the non-legacy layout without a
  // leading lock byte.
  Bytes status(image.block_count(), 0);
  if (image.block_locked)
    for (unsigned b = 0; b < status.size() && b < image.block_locked->size(); ++b)
      status[b] = (*image.block_locked)[b] ? kBlockLocked : 0;
  out += "Security Status: " + spaced(status) + "\n";
  return out + extra_text(image.flipper_fields);
}

}  // namespace

std::string write_flipper(const CardImage& image) {
  if (const auto* classic = std::get_if<ClassicImage>(&image)) return write_classic(*classic);
  if (const auto* ul = std::get_if<UltralightImage>(&image)) return write_ultralight(*ul);
  // Any image that is neither Classic nor Ultralight is taken as ISO 15693; std::get throws
  // bad_variant_access if the variant holds another type.
  return write_iso15693(std::get<Iso15693Image>(image));
}

}  // namespace vexa::card_image::detail
