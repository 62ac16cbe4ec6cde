// The identity of an item within its channel, and the lookup of known ones.
#include "store/item_identity.h"

#include "app/text_helpers.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <limits>

namespace tw {

namespace {

bool IsAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

} // namespace

std::string CutCharacters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters == count)
            return std::string(text.substr(0, i));
        ++characters;
    }
    return std::string(text);
}

TItemIdentity TItemIdentity::Of(std::string_view title, std::string_view link) {
    // Cut first, then the percent sign replaced: the key is exactly what the store keeps, so
    // a cut title with a percent sign is recognised on the next update.
    return {QuoteSQL(CutCharacters(title, kStoredTitleLength), false), LowerAscii(link)};
}

bool TItemIdentity::SameTitle(std::string_view a, std::string_view b) {
    return FoldCase(a) == FoldCase(b);
}

const TSortedTextList& TKnownItems::All() {
    if (!all_) {
        // Items a rule deleted on arrival are known by their kept title key.
        if (lastId_)
            all_ = db_.SQLOpen("select title from News where Channel_id=? and New_id<=? union all "
                               "select title from rule_deleted where Channel_id=?",
                               {channelId_, *lastId_, channelId_});
        else
            all_ = db_.SQLOpen("select title from News where Channel_id =? union all select "
                               "title from rule_deleted where Channel_id=?",
                               {channelId_, channelId_});
    }
    return *all_;
}

bool TKnownItems::Contains(std::string_view titleKey) {
    if (!empty_ && !all_) {
        const std::int64_t below = lastId_.value_or(std::numeric_limits<std::int64_t>::max());
        empty_ = db_.SQLValueInt("select exists (select 1 from News where Channel_id=? and "
                                 "New_id<=?) or exists (select 1 from rule_deleted where "
                                 "Channel_id=?)",
                                 {channelId_, below, channelId_}, 1) == 0;
    }
    if (empty_.value_or(false))
        return false;
    if (all_ || !IsAsciiText(titleKey))
        return All().Contains(titleKey);
    // The store's NOCASE folds ASCII letters only, which is the whole of the rule for an
    // ASCII key; a stored title with other letters that fold to ASCII ones ("ß" to "ss") is
    // left to the workers' snapshot, which compares with full folding.
    const std::string key(titleKey);
    if (db_.SQLValueInt("select 1 from rule_deleted where Channel_id=? and title=? collate nocase "
                        "limit 1",
                        {channelId_, key}, 0) != 0)
        return true;
    if (lastId_)
        return db_.SQLValueInt("select 1 from News where Channel_id=? and title=? collate nocase "
                               "and New_id<=? limit 1",
                               {channelId_, key, *lastId_}, 0) != 0;
    return db_.SQLValueInt(
               "select 1 from News where Channel_id=? and title=? collate nocase limit 1",
               {channelId_, key}, 0) != 0;
}

} // namespace tw
