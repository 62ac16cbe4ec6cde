// The sink that runs statements at once.
#include "store/statement_sink.h"

#include "store/lite_db.h"

namespace tw {

void TDirectStatementSink::QueueSQL(std::string sql, std::vector<SQLParam> values, bool) {
    db_.SQLExec(sql, values);
}

} // namespace tw
