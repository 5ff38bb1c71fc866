#include "database/ResultsDB.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/MeasureRecord.h"
#include "gtest/gtest.h"
#include "tests/support/DatabaseEngines.h"
#include "tests/support/RunProcess.h"

namespace {

// Names a careless writer would splice into its SQL.
const std::string kHostile = "it's; DROP TABLE runs; --\n\"x\"";

class ResultsDBTest : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::string why;
    database_ = FreshDatabase(GetParam(), folder_.path(),
                              "t" + std::to_string(++counter_), &why);
    if (database_.empty()) {
      GTEST_SKIP() << "no PostgreSQL server could be started for the "
                      "database tests: "
                   << why;
    }
  }

  RunDescription Description() const {
    RunDescription description;
    description.program = "san";
    description.version = "9.9";
    description.model_file = "models/" + kHostile + ".san";
    description.model_sha256 = std::string(64, 'f');
    description.experiment = 3;
    description.experiment_name = "Experiment 4";
    description.globals = {{"rate", "double", 0.1},
                           {kHostile, "int", -7},
                           {"tiny", "double", 4.9e-324}};
    return description;
  }

  static int counter_;
  ScopedTempDir folder_;
  std::string database_;
};

int ResultsDBTest::counter_ = 0;

TEST_P(ResultsDBTest, RecordsTheRunItsGlobalsAndItsEnd) {
  ResultsDB db(database_.c_str(), -1, kHostile.c_str());
  ASSERT_TRUE(db.Records());
  const RunDescription description = Description();
  db.Describe(description, folder_.path() + "/", kHostile);
  ASSERT_TRUE(db.writeGVValues(description.globals));
  db.SetTransitions(12345678901LL);
  EXPECT_EQ(db.getRunId(), -1);
  ASSERT_TRUE(db.writeSSGExperInfo(kHostile.c_str(), 4000000000UL))
      << db.error();
  const std::int64_t id = db.getRunId();
  EXPECT_GT(id, 0);
  // A global handed in after the run is recorded goes with it at once.
  ASSERT_TRUE(db.writeSingleGV("late", "double", 2.5)) << db.error();
  EXPECT_EQ(QueryValue(database_, "SELECT status FROM runs"), "generated");
  ASSERT_TRUE(db.Finish(true)) << db.error();

  const auto runs = Query(
      database_,
      "SELECT id, entity, program, version, model_file, model_sha256, "
      "experiment, experiment_name, result_path, result_name, result_base, "
      "states, transitions, status, started_at <= finished_at FROM runs");
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string> expected = {
      std::to_string(id),
      kHostile,
      "san",
      "9.9",
      "models/" + kHostile + ".san",
      std::string(64, 'f'),
      "3",
      "Experiment 4",
      folder_.path() + "/",
      kHostile,
      folder_.path() + "/" + kHostile,
      "4000000000",
      "12345678901",
      "published",
  };
  for (std::size_t c = 0; c < expected.size(); ++c) {
    SCOPED_TRACE(c);
    ASSERT_TRUE(runs[0][c].has_value());
    EXPECT_EQ(*runs[0][c], expected[c]);
  }
  EXPECT_TRUE(*runs[0][14] == "1" || *runs[0][14] == "t");

  const auto globals =
      Query(database_,
            "SELECT run_id, name, type, value FROM globals ORDER BY position");
  ASSERT_EQ(globals.size(), 4u);
  const char* names[] = {"rate", kHostile.c_str(), "tiny", "late"};
  const double values[] = {0.1, -7, 4.9e-324, 2.5};
  for (std::size_t g = 0; g < globals.size(); ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(*globals[g][0], std::to_string(id));
    EXPECT_EQ(*globals[g][1], names[g]);
    // Every double comes back exactly.
    EXPECT_EQ(std::strtod(globals[g][3]->c_str(), nullptr), values[g]);
  }
  EXPECT_EQ(*globals[1][2], "int");
}

TEST_P(ResultsDBTest, AFailedPublicationIsMarked) {
  ResultsDB db(database_.c_str(), -1, nullptr);
  db.Describe(Description(), "p/", "n");
  ASSERT_TRUE(db.writeSSGExperInfo("n", 1)) << db.error();
  ASSERT_TRUE(db.Finish(false)) << db.error();
  EXPECT_EQ(QueryValue(database_, "SELECT status FROM runs"), "failed");
  EXPECT_EQ(QueryValue(database_, "SELECT entity FROM runs"), "NULL");
}

// Twenty processes record at the same moment (they wait on one pipe): none
// may lose its run or a global.
TEST_P(ResultsDBTest, TwentyConcurrentWritersLoseNoRow) {
  constexpr int kWriters = 20;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(gate[1]);
      char byte;
      (void)read(gate[0], &byte, 1);  // returns at the parent's close
      ResultsDB db(database_.c_str(), -1, "sweep");
      RunDescription description = Description();
      description.experiment = w;
      db.Describe(description, "out/", "exp" + std::to_string(w));
      const bool ok = db.writeGVValues(description.globals) &&
                      db.writeSSGExperInfo(nullptr, 100 + w) && db.Finish(true);
      if (!ok) {
        std::fprintf(stderr, "writer %d: %s\n", w, db.error().c_str());
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(QueryValue(database_,
                       "SELECT COUNT(*) FROM runs WHERE status = 'published'"),
            "20");
  EXPECT_EQ(
      QueryValue(database_, "SELECT COUNT(DISTINCT experiment) FROM runs"),
      "20");
  EXPECT_EQ(QueryValue(database_, "SELECT SUM(states) FROM runs"),
            std::to_string(20 * 100 + 19 * 20 / 2));
  EXPECT_EQ(QueryValue(database_, "SELECT COUNT(*) FROM globals"), "60");
}

// Measures find their run by its result files, however the folder is
// written, and keep their absent times and values as nulls.
TEST_P(ResultsDBTest, MeasuresGoToTheRunThatWroteTheChain) {
  std::int64_t ids[2];
  for (int k = 0; k < 2; ++k) {
    ResultsDB db(database_.c_str(), -1, nullptr);
    db.Describe(Description(), folder_.path() + "/", "chain");
    ASSERT_TRUE(db.writeSSGExperInfo(nullptr, 2)) << db.error();
    ASSERT_TRUE(db.Finish(k == 0)) << db.error();
    ids[k] = db.getRunId();
  }
  const std::vector<MeasureRow> rows = {
      {"steady-state", kHostile, std::nullopt, std::nullopt, 0.25, 1e-16,
       "direct"},
      {"accumulated", "failed", 0.0, 2.0, 0.375, 2e-18, "uniformization"},
      {"property", "rewards", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, ""},
  };
  std::int64_t run = 0;
  // The second run failed to publish: the first is the chain's.
  const Status recorded = RecordMeasures(
      database_, std::nullopt, folder_.path() + "/./chain", rows, &run);
  ASSERT_TRUE(recorded.ok) << recorded.message;
  EXPECT_EQ(run, ids[0]);
  const auto stored = Query(database_,
                            "SELECT run_id, measure, subject, time_start, "
                            "time_stop, value, bound, method FROM measures "
                            "ORDER BY position");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(*stored[0][2], kHostile);
  EXPECT_FALSE(stored[0][3].has_value());
  EXPECT_EQ(std::stod(*stored[0][5]), 0.25);
  EXPECT_EQ(std::stod(*stored[0][6]), 1e-16);
  EXPECT_EQ(std::stod(*stored[1][4]), 2.0);
  EXPECT_EQ(*stored[1][7], "uniformization");
  for (int c = 3; c <= 7; ++c) EXPECT_FALSE(stored[2][c].has_value()) << c;

  ASSERT_TRUE(RecordMeasures(database_, ids[1], "elsewhere", rows, &run).ok);
  EXPECT_EQ(run, ids[1]);
  const Status unknown =
      RecordMeasures(database_, ids[1] + 1, "elsewhere", rows, &run);
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.message.find("holds no run"), std::string::npos);
  const Status unwritten =
      RecordMeasures(database_, std::nullopt, "nothing/here", rows, &run);
  EXPECT_FALSE(unwritten.ok);
  EXPECT_NE(unwritten.message.find("--run"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, ResultsDBTest,
                         testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const testing::TestParamInfo<Engine>& info) {
                           return std::string(EngineName(info.param));
                         });

TEST(ResultsDBPlaceholderTest, ABareServerNameRecordsNothing) {
  ResultsDB db("db_macserver", -1, "entity");
  EXPECT_FALSE(db.Records());
  EXPECT_TRUE(db.writeGVValues({{"a", "double", 1}}));
  EXPECT_TRUE(db.writeSingleGV("b", "double", 2));
  EXPECT_TRUE(db.writeSSGExperInfo("exp1", 25));
  EXPECT_TRUE(db.Finish(true));
  EXPECT_EQ(db.getRunId(), -1);
}

TEST(ResultsDBPlaceholderTest, AnUnreachableDatabaseSaysWhyAndWhere) {
  ScopedTempDir folder;
  struct Case {
    std::string server;
    std::string reason;
  };
  const Case cases[] = {
      {"sqlite:" + folder.path(), "SQLite file " + folder.path()},
      {folder.path() + "/no/such/folder/r.db", "unable to open"},
      {"sqlite:", "no file named"},
      {"postgresql://gen:pw@127.0.0.1:1/none?connect_timeout=5",
       "PostgreSQL server postgresql://gen:***@127.0.0.1:1/none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    ResultsDB db(c.server.c_str(), -1, "e");
    EXPECT_FALSE(db.writeSSGExperInfo("exp1", 25));
    EXPECT_EQ(db.getRunId(), -1);
    EXPECT_NE(db.error().find(c.reason), std::string::npos) << db.error();
    EXPECT_EQ(db.error().find('\n'), std::string::npos);
    EXPECT_EQ(db.error().find(":pw@"), std::string::npos);
    EXPECT_TRUE(db.Finish(true));
  }
}

}  // namespace
