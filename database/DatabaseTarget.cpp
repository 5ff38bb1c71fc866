#include "database/DatabaseTarget.h"

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "postgresql://user:secret@host/db" is shown as
// "postgresql://user:***@host/db".
std::string HidePassword(const std::string& uri) {
  const std::size_t scheme_end = uri.find("://");
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = uri.find_first_of("/?", authority);
  const std::size_t at = uri.rfind('@', authority_end);
  if (at == std::string::npos || at < authority) return uri;
  const std::size_t colon = uri.find(':', authority);
  if (colon == std::string::npos || colon > at) return uri;
  return uri.substr(0, colon + 1) + "***" + uri.substr(at);
}

}  // namespace

DatabaseTarget ParseDatabaseTarget(const std::string& value) {
  DatabaseTarget target;
  target.shown = value;
  if (StartsWith(value, "sqlite:")) {
    target.kind = DatabaseTarget::Kind::kSqlite;
    target.location = value.substr(7);
  } else if (StartsWith(value, "postgresql://") ||
             StartsWith(value, "postgres://")) {
    target.kind = DatabaseTarget::Kind::kPostgres;
    target.location = value;
    target.shown = HidePassword(value);
  } else if (EndsWith(value, ".db") || EndsWith(value, ".sqlite") ||
             EndsWith(value, ".sqlite3")) {
    target.kind = DatabaseTarget::Kind::kSqlite;
    target.location = value;
  }
  return target;
}
