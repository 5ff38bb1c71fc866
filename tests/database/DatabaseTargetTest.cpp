#include "database/DatabaseTarget.h"

#include <string>

#include "database/PostgresConnection.h"
#include "gtest/gtest.h"

namespace {

TEST(DatabaseTargetTest, ChoosesTheEngineAndHidesPasswords) {
  using Kind = DatabaseTarget::Kind;
  struct Case {
    const char* value;
    Kind kind;
    const char* location;
    const char* shown;
  };
  const Case cases[] = {
      {"dbhost", Kind::kNone, "", "dbhost"},
      {"db_macserver", Kind::kNone, "", "db_macserver"},
      {"", Kind::kNone, "", ""},
      {".db", Kind::kNone, "", ".db"},
      {"results.db.bak", Kind::kNone, "", "results.db.bak"},
      {"out/r.db", Kind::kSqlite, "out/r.db", "out/r.db"},
      {"r.sqlite", Kind::kSqlite, "r.sqlite", "r.sqlite"},
      {"/abs/r.sqlite3", Kind::kSqlite, "/abs/r.sqlite3", "/abs/r.sqlite3"},
      {"sqlite:any name", Kind::kSqlite, "any name", "sqlite:any name"},
      {"sqlite:", Kind::kSqlite, "", "sqlite:"},
      {"postgresql://host/db", Kind::kPostgres, "postgresql://host/db",
       "postgresql://host/db"},
      {"postgres://u@host:5/db", Kind::kPostgres, "postgres://u@host:5/db",
       "postgres://u@host:5/db"},
      {"postgresql://u:secret@host:5/db?x=1", Kind::kPostgres,
       "postgresql://u:secret@host:5/db?x=1",
       "postgresql://u:***@host:5/db?x=1"},
      {"postgresql:///db?host=/tmp/a@b", Kind::kPostgres,
       "postgresql:///db?host=/tmp/a@b", "postgresql:///db?host=/tmp/a@b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const DatabaseTarget target = ParseDatabaseTarget(c.value);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.location, c.location);
    EXPECT_EQ(target.shown, c.shown);
  }
}

TEST(DatabaseTargetTest, PlaceholdersAreNumberedInOrder) {
  EXPECT_EQ(NumberPlaceholders("SELECT 1"), "SELECT 1");
  EXPECT_EQ(NumberPlaceholders("VALUES (?, ?, 'x', ?)"),
            "VALUES ($1, $2, 'x', $3)");
}

}  // namespace
