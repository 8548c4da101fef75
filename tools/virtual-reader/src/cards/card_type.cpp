/*
 * Looks up card-type rows. cardTypes holds one pointer per type, and each lookup scans it in
 * order: by field-file name, also returning the model index, or by card-image type. The first
 * match wins, and no match gives null. typeNameOf picks the name of the card's model, or the first
 * name when the row has no modelOf.
 */
#include "cards/card_type.h"

#include "cards/cpu_card_a.h"
#include "cards/iso15693_tag.h"
#include "cards/mifare_classic.h"
#include "cards/typeb_card.h"
#include "cards/ultralight.h"

namespace vexa::virtual_reader {

std::span<const CardTypeRow* const> cardTypes() {
  // A new card type: its row here, the row itself beside the card.
  static const CardTypeRow* const rows[] = {
      &MifareClassic::cardType(), &Ultralight::cardType(),    &Iso15693Tag::cardType(),
      &CpuCardA::cardType(),      &Iso14443bCard::cardType(),
  };
  return rows;
}

const CardTypeRow* cardTypeNamed(std::string_view name, std::size_t& model) {
  for (const CardTypeRow* row : cardTypes()) {
    for (std::size_t m = 0; m < row->names.size(); ++m) {
      if (row->names[m] == name) {
        model = m;
        return row;
      }
    }
  }
  return nullptr;
}

const CardTypeRow* cardTypeOfImage(card_image::CardType type) {
  for (const CardTypeRow* row : cardTypes()) {
    if (row->imageType == type) return row;
  }
  return nullptr;
}

std::string typeNameOf(const Card& card) {
  const CardTypeRow& row = card.type();
  return std::string(row.names[row.modelOf ? row.modelOf(card) : 0]);
}

}  // namespace vexa::virtual_reader
