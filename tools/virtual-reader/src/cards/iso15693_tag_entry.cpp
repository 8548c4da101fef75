// The ISO/IEC 15693 tag's row of the card types: its field-file entry and
// its card images.
#include <algorithm>

#include "cards/card_type.h"
#include "cards/iso15693_tag.h"
#include "json_entry.h"

namespace vexa::virtual_reader {
namespace {

namespace ci = card_image;

constexpr std::string_view kNames[] = {"iso15693"};
// Block count used when an entry gives neither blockCount nor an array of blocks.
constexpr std::size_t kDefaultBlocks = 28;
// What the reader takes for a fact the image does not hold.
constexpr std::uint8_t kAssumedIdentifier = 0x00;  // DSFID, AFI, IC reference
// The lock state assumed when an image does not say. toImage compares against it and the
// identifier above to decide what to write back.
constexpr bool kAssumedLock = false;

// The UID as printed, most significant byte first (the tag sends it the
// other way round).
Bytes printedUid(const Iso15693Tag& t) { return Bytes(t.uid.rbegin(), t.uid.rend()); }

// Needs a uid; every other key is optional. The block count comes from blockCount, else from the
// length of a blocks array, else kDefaultBlocks. So three blocks and no blockCount give three
// blocks, an empty array gives one, and neither gives 28 blocks of 4 bytes.
std::unique_ptr<Card> fromEntry(const EntryReader& node, std::size_t) {
  node.onlyKeys({"type", "name", "uid", "blockSize", "blockCount", "blocks", "lockedBlocks", "afi",
                 "dsfid", "afiLocked", "dsfidLocked", "icReference"});
  auto tag = std::make_unique<Iso15693Tag>();
  const Bytes uid = node.at("uid").bytes(iso15693::kUidSize);
  // The entry gives the UID in printed order, so the byte it lists last lands in uid[0], the order
  // the tag sends.
  std::reverse_copy(uid.begin(), uid.end(), tag->uid.begin());
  const std::size_t size = node.has("blockSize")
                               ? node.at("blockSize").count(1, Iso15693Tag::kMaxBlockSize)
                               : Iso15693Tag::kDefaultBlockSize;
  std::size_t count = kDefaultBlocks;
  if (node.has("blockCount")) {
    count = node.at("blockCount").count(1, Iso15693Tag::kMaxBlocks);
  } else if (node.has("blocks") && node.at("blocks").value().is_array()) {
    count = std::max<std::size_t>(1, node.at("blocks").value().size());
    if (count > Iso15693Tag::kMaxBlocks) node.at("blocks").fail("more than 256 blocks");
  }
  // format sizes and zeroes both blocks and locked, so it must run before either is filled.
  tag->format(size, count);
  if (node.has("blocks")) {
    readBlocks(node.at("blocks"), count, size, [&](std::size_t i, const Bytes& b) {
      std::copy(b.begin(), b.end(), tag->blocks[i].begin());
    });
  }
  if (node.has("lockedBlocks")) {
    const EntryReader list = node.at("lockedBlocks");
    if (!list.value().is_array()) list.fail("expected an array of block numbers");
    for (std::size_t i = 0; i < list.value().size(); ++i) {
      const EntryReader item = list.item(i);
      // Each number is read as a byte and must be below the block count; a repeated number locks
      // the same block again.
      const std::uint8_t block = item.byte();
      if (block >= count) item.fail("no such block");
      tag->locked[block] = true;
    }
  }
  if (node.has("afi")) tag->afi = node.at("afi").byte();
  if (node.has("dsfid")) tag->dsfid = node.at("dsfid").byte();
  if (node.has("afiLocked")) tag->afiLocked = node.at("afiLocked").boolean();
  if (node.has("dsfidLocked")) tag->dsfidLocked = node.at("dsfidLocked").boolean();
  if (node.has("icReference")) tag->icReference = node.at("icReference").byte();
  return tag;
}

// Writes every key fromEntry reads except type, name and blockCount, the count following from the
// length of blocks. The UID goes out in printed order, and lockedBlocks lists locked indices in
// ascending order.
void toEntry(const Card& card, EntryWriter& out) {
  const auto& t = static_cast<const Iso15693Tag&>(card);
  out.entry["uid"] = toHex(printedUid(t));
  out.entry["dsfid"] = t.dsfid;
  out.entry["afi"] = t.afi;
  out.entry["dsfidLocked"] = t.dsfidLocked;
  out.entry["afiLocked"] = t.afiLocked;
  out.entry["icReference"] = t.icReference;
  out.entry["blockSize"] = t.blockSize;
  nlohmann::json blocks = nlohmann::json::array();
  nlohmann::json locked = nlohmann::json::array();
  for (std::size_t i = 0; i < t.blocks.size(); ++i) {
    blocks.push_back(toHex(t.blocks[i]));
    if (t.locked[i]) locked.push_back(i);
  }
  out.entry["blocks"] = std::move(blocks);
  out.entry["lockedBlocks"] = std::move(locked);
}

// Throws ImageProblem for an image without an 8-byte UID, or with blocks outside 1 to 32 bytes or
// 1 to 256 in number. Facts the image lacks take the assumed values.
std::unique_ptr<Card> fromImage(const ci::CardImage& any, const std::string& file) {
  const auto& image = std::get<ci::Iso15693Image>(any);
  if (!image.uid || image.uid->size() != iso15693::kUidSize) {
    throw ImageProblem(file + ": no 8-byte UID");
  }
  const std::size_t count = image.block_count();
  if (image.block_size < 1 || image.block_size > Iso15693Tag::kMaxBlockSize || count < 1 ||
      count > Iso15693Tag::kMaxBlocks) {
    throw ImageProblem(file + ": blocks of 1 to 32 bytes, 1 to 256 of them");
  }
  auto tag = std::make_unique<Iso15693Tag>();
  std::reverse_copy(image.uid->begin(), image.uid->end(), tag->uid.begin());
  tag->format(image.block_size, count);
  for (std::size_t b = 0; b < count; ++b) {
    // Block b starts at byte b times block_size: with 4-byte blocks, block 3 is bytes 12 to 15.
    std::copy_n(image.data.begin() + static_cast<std::ptrdiff_t>(b * image.block_size),
                image.block_size, tag->blocks[b].begin());
    // A lock list shorter than the block count leaves the remaining blocks unlocked.
    if (image.block_locked && b < image.block_locked->size())
      tag->locked[b] = (*image.block_locked)[b];
  }
  tag->dsfid = image.dsfid.value_or(kAssumedIdentifier);
  tag->afi = image.afi.value_or(kAssumedIdentifier);
  tag->dsfidLocked = image.dsfid_locked.value_or(kAssumedLock);
  tag->afiLocked = image.afi_locked.value_or(kAssumedLock);
  tag->icReference = image.ic_reference.value_or(kAssumedIdentifier);
  return tag;
}

// A fact the image did not hold stays so while the card has what the
// reader took for it.
template <class T>
void keep(std::optional<T>& fact, const T& now, const T& assumed) {
  // An image with no AFI and a tag still at AFI 0 stays without one, while a tag whose AFI became
  // 0x07 adds it.
  if (fact || now != assumed) fact = now;
}

// A new image is made only when the given one is of another type or has no data. An existing image
// keeps its UID, block size and IC reference, and gets only block data and the kept facts.
void toImage(const Card& card, ci::CardImage& any) {
  const auto& t = static_cast<const Iso15693Tag&>(card);
  if (!std::holds_alternative<ci::Iso15693Image>(any) ||
      std::get<ci::Iso15693Image>(any).data.empty()) {
    ci::Iso15693Image made;
    made.uid = printedUid(t);
    made.block_size = static_cast<unsigned>(t.blockSize);
    made.data.assign(t.blocks.size() * t.blockSize, 0);
    made.ic_reference = t.icReference;
    any = std::move(made);
  }
  auto& image = std::get<ci::Iso15693Image>(any);
  for (std::size_t b = 0; b < t.blocks.size(); ++b) {
    std::copy(t.blocks[b].begin(), t.blocks[b].end(),
              image.data.begin() + static_cast<std::ptrdiff_t>(b * t.blockSize));
  }
  keep(image.dsfid, t.dsfid, kAssumedIdentifier);
  keep(image.afi, t.afi, kAssumedIdentifier);
  keep(image.dsfid_locked, t.dsfidLocked, kAssumedLock);
  keep(image.afi_locked, t.afiLocked, kAssumedLock);
  // Locks are compared as a whole list against all unlocked, so the image gains a lock list once
  // any block is locked.
  keep(image.block_locked, t.locked, std::vector<bool>(t.locked.size(), kAssumedLock));
}

// Ties the entry and image codecs above to this type's names and image type.
constexpr CardTypeRow kRow = {
    .names = kNames,
    .fromEntry = fromEntry,
    .toEntry = toEntry,
    .imageType = ci::CardType::kIso15693,
    .fromImage = fromImage,
    .toImage = toImage,
};

}  // namespace

const CardTypeRow& Iso15693Tag::cardType() { return kRow; }

}  // namespace vexa::virtual_reader
