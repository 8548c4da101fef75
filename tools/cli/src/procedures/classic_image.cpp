// A whole MIFARE Classic read into a card image and written back.
#include "procedures/classic_image.h"

#include <algorithm>

#include "procedures/classic_blocks.h"

namespace vexa::cli {
namespace {

// What a trailer read shows: the access bits and the user byte (key A reads
// as zeros, key B only where the access bits let it be read).
constexpr unsigned kTrailerKnownFrom = ci::kAccessOffset;
constexpr unsigned kTrailerKnownSize = ci::kAccessSize + 1;

void readSector(Invocation& inv, const SectorAccess& s, ci::ClassicImage& img) {
  const unsigned trailer = ci::trailer_block(s.sector);
  unsigned b = ci::first_block(s.sector);
  while (b < trailer) {
    const auto type = keyFor(s, ci::DataOp::kRead, b);
    unsigned end = b + 1;
    while (end < trailer && end - b < static_cast<unsigned>(kMostBlocksPerCall) &&
           keyFor(s, ci::DataOp::kRead, end) == type)
      ++end;
    std::optional<Bytes> data;
    if (type) data = tryReadClassicBlocks(inv, *type, *s.key(*type), b, end - b);
    for (unsigned n = b; n < end; ++n) {
      if (data) {
        img.set_block(n,
                      std::span<const std::uint8_t, ci::kClassicBlockSize>(
                          data->data() + (n - b) * ci::kClassicBlockSize, ci::kClassicBlockSize));
      } else {
        img.forget_bytes(n, 0, ci::kClassicBlockSize);
      }
    }
    b = end;
  }
  img.forget_bytes(trailer, 0, ci::kClassicBlockSize);
  for (unsigned i = kTrailerKnownFrom; i < kTrailerKnownFrom + kTrailerKnownSize; ++i) {
    img.data[trailer * ci::kClassicBlockSize + i] = (*s.trailer)[i];
    img.known[trailer * ci::kClassicBlockSize + i] = true;
  }
  img.set_key(s.sector, ci::KeyType::kA, s.a);
  img.set_key(s.sector, ci::KeyType::kB, s.b);
}

// The keys to try on one sector of the card: the image's own for it, then
// the dictionary.
std::vector<ci::Key> keysForSector(const ci::ClassicImage& img, unsigned sector,
                                   const std::vector<ci::Key>& dictionary) {
  std::vector<ci::Key> keys;
  if (const auto a = img.key_a(sector)) addUnique(keys, *a);
  if (const auto b = img.key_b(sector)) addUnique(keys, *b);
  for (const ci::Key& k : dictionary) addUnique(keys, k);
  return keys;
}

void restoreSector(Invocation& inv, const ci::ClassicImage& img, unsigned sector,
                   const std::vector<ci::Key>& dictionary, bool trailers,
                   std::vector<Outcome>& out) {
  const unsigned trailer = ci::trailer_block(sector);
  std::vector<unsigned> todo;
  for (unsigned b = ci::first_block(sector); b < trailer; ++b) {
    if (b == kManufacturerBlock || !img.block_known(b)) {
      out.push_back({b, kSkipped, ""});
    } else {
      todo.push_back(b);
    }
  }
  if (trailers) todo.push_back(trailer);
  // A sector with nothing to write needs no key.
  if (todo.empty()) return;
  const SectorAccess s = findSectorKeys(inv, sector, keysForSector(img, sector, dictionary));
  for (unsigned b : todo) {
    if (!s.opened()) {
      out.push_back({b, kFailed, kNoKeyOpens});
      continue;
    }
    if (b == trailer && !trailerKnown(img, sector)) {
      out.push_back({b, kSkipped, kTrailerNotKnown});
      continue;
    }
    const auto type = b == trailer ? trailerKeyFor(s) : keyFor(s, ci::DataOp::kWrite, b);
    if (!type) {
      out.push_back({b, kFailed, kNoKeyWrites});
    } else if (tryWriteClassicBlock(inv, *type, *s.key(*type), b, img.block(b))) {
      out.push_back({b, kWritten, ""});
    } else {
      out.push_back({b, kFailed, ""});
    }
  }
}

}  // namespace

ci::ClassicImage readClassicImage(Invocation& inv, ci::ClassicSize size,
                                  const std::vector<SectorAccess>& sectors) {
  ci::ClassicImage img = ci::ClassicImage::blank(size);
  for (const SectorAccess& s : sectors) {
    inv.progress("reading sector " + std::to_string(s.sector + 1) + " of " +
                 std::to_string(sectors.size()));
    if (s.opened()) {
      readSector(inv, s, img);
    } else {
      for (unsigned b = ci::first_block(s.sector); b <= ci::trailer_block(s.sector); ++b)
        img.forget_bytes(b, 0, ci::kClassicBlockSize);
    }
  }
  inv.endProgress();
  return img;
}

bool trailerKnown(const ci::ClassicImage& img, unsigned sector) {
  for (unsigned i = 0; i < ci::kClassicBlockSize; ++i) {
    if (!img.byte_known(ci::trailer_block(sector), i)) return false;
  }
  return true;
}

RestoreReport restoreClassicImage(Invocation& inv, const ci::ClassicImage& img,
                                  const std::vector<ci::Key>& dictionary, bool trailers) {
  RestoreReport report;
  const unsigned sectors = ci::sector_count(img.size);
  for (unsigned s = 0; s < sectors; ++s) {
    inv.progress("writing sector " + std::to_string(s + 1) + " of " + std::to_string(sectors));
    restoreSector(inv, img, s, dictionary, trailers, report.units);
  }
  inv.endProgress();
  std::stable_sort(report.units.begin(), report.units.end(),
                   [](const Outcome& x, const Outcome& y) { return x.at < y.at; });
  return report;
}

}  // namespace vexa::cli
