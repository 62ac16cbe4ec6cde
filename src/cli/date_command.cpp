// tidewire-cli date TEXT: the date-time an update would store for a feed's date text.
#include "arguments.h"
#include "commands.h"
#include "feeds/feed_date.h"
#include "json_output.h"

namespace tw::cli {

int RunDate(const TCommandContext& context) {
    const TArguments arguments("date", context.arguments, {});
    if (arguments.Positionals().size() != 1)
        throw TCommandError{"date needs exactly one argument, the date text"};
    const TDateTime value = FeedDateOrNow(arguments.Positionals()[0]);
    Json output;
    output["pubtime"] = value;
    output["pubtime_local"] = LocalTimeText(value);
    PrintJson(output);
    return 0;
}

} // namespace tw::cli
