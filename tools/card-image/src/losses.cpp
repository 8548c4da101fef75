// What a file of an image does not keep as the image has it: the image is
// written, read back as its format reads it, and each fact compared.
#include <algorithm>

#include "internal.hpp"

namespace vexa::card_image {

namespace {

using detail::hex_byte;
using detail::to_hex;

// The regions of a sector whose bytes are compared as one fact.
struct Region {
  const char* name;
  unsigned first;  // offset in the trailer; data blocks are their own region
  unsigned size;
};
// The access region takes one byte more than the access bytes, so a change to the byte after them
// is reported under "access bytes".
constexpr Region kTrailerRegions[] = {
    {"key A", kKeyAOffset, kKeySize},
    {"access bytes", kAccessOffset, kAccessSize + 1},
    {"key B", kKeyBOffset, kKeySize},
};
constexpr const char* kNotKept = "not kept";

// Render the value a file states for a fact the image did not know, as compare reports it; a flag
// shows as a lock state and text as it is.
std::string hex_of(const Bytes& bytes) { return to_hex(bytes); }
std::string hex_of(std::uint8_t byte) { return hex_byte(byte); }
std::string hex_of(bool flag) { return flag ? "locked" : "not locked"; }
template <std::size_t N>
std::string hex_of(const std::array<std::uint8_t, N>& bytes) {
  return to_hex(bytes);
}
std::string hex_of(const std::string& text) { return text; }

// An optional fact: kept, dropped, or stated by the file without being known.
template <class T>
void compare(std::vector<std::string>& out, const std::string& what, const std::optional<T>& had,
             const std::optional<T>& back) {
  // Equal values, both empty included, report nothing. A value only in the read-back is invented,
  // e.g. "the UID: not known, written as 00000000"; a known value that is dropped or changed is
  // "not kept".
  if (had == back) return;
  if (!had) {
    out.push_back(what + ": not known, written as " + hex_of(*back));
  } else {
    out.push_back(what + ": " + kNotKept);
  }
}

std::string numbers(const std::vector<unsigned>& list) {
  std::string text;
  // Comma-separated, e.g. {3, 5, 9} gives "3, 5, 9".
  for (unsigned n : list) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text;
}

// Bytes [from, from + size) of the image: how many the file states without
// knowing them, how many it drops or changes.
struct ByteCount {
  unsigned invented = 0;
  unsigned lost = 0;
};
ByteCount count_bytes(const ClassicImage& had, const ClassicImage& back, unsigned block,
                      unsigned from, unsigned size) {
  ByteCount c;
  // A byte unknown in both counts as neither; a known byte is lost whether it comes back unknown
  // or with another value.
  for (unsigned i = from; i < from + size; ++i) {
    const bool known = had.byte_known(block, i);
    const bool known_back = back.byte_known(block, i);
    if (!known && known_back) ++c.invented;
    if (known && (!known_back || had.block(block)[i] != back.block(block)[i])) ++c.lost;
  }
  return c;
}

void classic_losses(std::vector<std::string>& out, const ClassicImage& had,
                    const ClassicImage& back) {
  // Different sizes give different block layouts, so the size alone is reported and no block is
  // compared.
  if (had.size != back.size) {
    out.push_back("the card's size: read back as a " + std::string(classic_size_name(back.size)));
    return;
  }
  for (unsigned s = 0; s < sector_count(had.size); ++s) {
    const std::string sector = "sector " + std::to_string(s);
    ByteCount data;
    // Data blocks are summed per sector, up to the trailer, so a sector gives at most one line for
    // invented and one for lost data bytes.
    for (unsigned b = first_block(s); b < trailer_block(s); ++b) {
      const ByteCount c = count_bytes(had, back, b, 0, kClassicBlockSize);
      data.invented += c.invented;
      data.lost += c.lost;
    }
    if (data.invented) {
      out.push_back(sector + ": " + std::to_string(data.invented) +
                    " data bytes not known, written as zeros");
    }
    if (data.lost) {
      out.push_back(sector + ": " + std::to_string(data.lost) + " data bytes " + kNotKept);
    }
    const unsigned trailer = trailer_block(s);
    for (const Region& r : kTrailerRegions) {
      // Each trailer region is reported as a whole: one invented byte shows the region's full
      // read-back bytes, e.g. all six bytes of key A.
      const ByteCount c = count_bytes(had, back, trailer, r.first, r.size);
      const std::string what = std::string(r.name) + " of " + sector;
      if (c.invented) {
        out.push_back(what + ": not known, written as " +
                      to_hex(back.block(trailer).data() + r.first, r.size));
      }
      if (c.lost) out.push_back(what + ": " + kNotKept);
    }
  }
  // The card facts go through compare, so each gives one line when invented or not kept.
  compare(out, "the UID", had.card_uid(), back.card_uid());
  compare(out, "the ATQA", had.card_atqa(), back.card_atqa());
  compare(out, "the SAK", had.card_sak(), back.card_sak());
  compare(out, "the ATS", had.ats, back.ats);
  compare(out, "the signature", had.signature, back.signature);
  if (had.flipper_fields != back.flipper_fields) {
    out.push_back("the Flipper file's other lines: " + std::string(kNotKept));
  }
}

void ultralight_losses(std::vector<std::string>& out, const UltralightImage& had,
                       const UltralightImage& back) {
  // A type change is reported, yet the pages are still compared below.
  if (had.type != back.type) {
    const UltralightModel* model = ultralight_model(back.type);
    out.push_back("the card type: read back as " +
                  std::string(model ? model->name : "an Ultralight of unknown type"));
  }
  // A missing pages_read means every page was read.
  const unsigned read = had.pages_read.value_or(had.page_count());
  const unsigned read_back = back.pages_read.value_or(back.page_count());
  // Pages the read-back states beyond the image's read ones are invented: read 16 and read_back 20
  // report "pages 16 to 19".
  if (read < read_back) {
    out.push_back("pages " + std::to_string(read) + " to " + std::to_string(read_back - 1) +
                  ": not read, written as zeros");
  }
  std::vector<unsigned> lost;
  for (unsigned p = 0; p < had.page_count(); ++p) {
    const bool known = p < read;
    // A page past the read-back's page count is never the same.
    const bool same = p < back.page_count() && std::equal(had.pages.begin() + p * kPageSize,
                                                          had.pages.begin() + (p + 1) * kPageSize,
                                                          back.pages.begin() + p * kPageSize);
    // Only read pages can be lost: those the read-back leaves unread or whose bytes differ.
    if (known && (p >= read_back || !same)) lost.push_back(p);
  }
  if (!lost.empty()) out.push_back("pages " + numbers(lost) + ": " + kNotKept);
  compare(out, "the GET_VERSION reply", had.version, back.version);
  compare(out, "the signature", had.signature, back.signature);
  if (had.counters != back.counters) {
    out.push_back("the counters and their tearing flags: " + std::string(kNotKept));
  }
  if (had.tbo != back.tbo || had.tbo1 != back.tbo1) {
    out.push_back("the TBO bytes: " + std::string(kNotKept));
  }
  if (had.failed_auth_attempts != back.failed_auth_attempts) {
    out.push_back("the count of failed authentications: " + std::string(kNotKept));
  }
  const std::optional<Bytes> uid = had.card_uid(), uid_back = back.card_uid();
  compare(out, "the UID", uid, uid_back);
  // ATQA and SAK are compared directly rather than through compare, so any difference reads as not
  // kept.
  if (had.atqa != back.atqa) out.push_back("the ATQA: " + std::string(kNotKept));
  if (had.sak != back.sak) out.push_back("the SAK: " + std::string(kNotKept));
  if (had.flipper_fields != back.flipper_fields) {
    out.push_back("the Flipper file's other lines: " + std::string(kNotKept));
  }
}

void iso15693_losses(std::vector<std::string>& out, const Iso15693Image& had,
                     const Iso15693Image& back) {
  compare(out, "the UID", had.uid, back.uid);
  // Memory is compared only at equal block sizes; a block size change is reported in its place.
  if (had.block_size != back.block_size) {
    out.push_back("the block size: read back as " + std::to_string(back.block_size) +
                  "-byte blocks");
  } else if (had.data != back.data) {
    out.push_back("the memory: " + std::string(kNotKept));
  }
  compare(out, "the DSFID", had.dsfid, back.dsfid);
  compare(out, "the AFI", had.afi, back.afi);
  compare(out, "the DSFID lock", had.dsfid_locked, back.dsfid_locked);
  compare(out, "the AFI lock", had.afi_locked, back.afi_locked);
  compare(out, "the IC reference", had.ic_reference, back.ic_reference);
  if (had.block_locked != back.block_locked) {
    if (!had.block_locked) {
      out.push_back("the block locks: not known, written as not locked");
    } else {
      // Read back without lock states: the locked blocks are what is lost.
      std::vector<unsigned> lost;
      for (unsigned b = 0; b < had.block_locked->size(); ++b) {
        const bool locked = (*had.block_locked)[b];
        // Without a read-back lock list a block keeps its state only if it was unlocked; with a
        // list the state at that index must match, e.g. an image {locked, unlocked} read back
        // without locks loses block 0.
        const bool kept = back.block_locked
                              ? b < back.block_locked->size() && (*back.block_locked)[b] == locked
                              : !locked;
        if (!kept) lost.push_back(b);
      }
      if (!lost.empty()) {
        out.push_back("the lock state of blocks " + numbers(lost) + ": " + kNotKept);
      } else {
        out.push_back("the lock state of the blocks (none locked): " + std::string(kNotKept));
      }
    }
  }
  compare(out, "the random number", had.random, back.random);
  compare(out, "the privacy password", had.privacy_password, back.privacy_password);
  compare(out, "the tag state", had.state, back.state);
  compare(out, "the Flipper device type", had.flipper_device_type, back.flipper_device_type);
  if (had.flipper_fields != back.flipper_fields) {
    out.push_back("the Flipper file's other lines: " + std::string(kNotKept));
  }
}

}  // namespace

std::vector<std::string> write_losses(const CardImage& image, Format format,
                                      std::string_view name) {
  // Writes then parses with the same format, so every loss is what that format's reader recovers
  // from the writer's bytes.
  const std::string file = write_image(image, format);
  const std::string file_name =
      name.empty() ? "card." + std::string(format_name(format)) : std::string(name);
  ReadOptions options;
  options.format = format;
  // The card type is passed so the reader builds the same kind of image; the std::get calls below
  // rely on the read-back holding the same alternative as the image.
  options.card_type = card_type_of(image);
  // A raw image says no block size: it reads as 4-byte blocks unless told.
  const auto* tag = std::get_if<Iso15693Image>(&image);
  // The block size is passed only when the format's tells_block_size flag is set.
  if (tag && format_info(format).tells_block_size) options.block_size = tag->block_size;
  if (const auto* classic = std::get_if<ClassicImage>(&image)) {
    // The Classic size is passed so classic_losses compares like-sized images; a size that still
    // differs is reported there.
    options.classic_size = classic->size;
  }
  std::vector<std::string> out;
  // ReadResult needs a value before the try; the empty Classic image is replaced by the parse.
  ReadResult back{ClassicImage{}, format, {}};
  try {
    back = parse_image(file, file_name, options);
  } catch (const Error& e) {
    out.push_back(std::string("the file does not read back: ") + e.what());
    return out;
  }
  if (const auto* classic = std::get_if<ClassicImage>(&image)) {
    classic_losses(out, *classic, std::get<ClassicImage>(back.image));
  } else if (const auto* ul = std::get_if<UltralightImage>(&image)) {
    ultralight_losses(out, *ul, std::get<UltralightImage>(back.image));
  } else {
    iso15693_losses(out, std::get<Iso15693Image>(image), std::get<Iso15693Image>(back.image));
  }
  return out;
}

}  // namespace vexa::card_image
