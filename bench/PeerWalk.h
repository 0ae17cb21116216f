// The C++ peers of the walk benchmarks: a SOCI rowset (Firebird backend) and Qt's QIBASE driver
// (a forward-only QSqlQuery), each walking every row of a SELECT and reading every value in the
// form the library gives it. Each is there when the build found it: FENWA_BENCH_SOCI and
// FENWA_BENCH_QT (bench/CMakeLists.txt).
#pragma once

#include <ctime>
#include <stdexcept>
#include <string>

#include "MorFetchBench.h"

#if FENWA_BENCH_SOCI
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>
#endif
#if FENWA_BENCH_QT
#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#endif

namespace peer_walk {

// Where a peer connects: the server at Host and Port, or in-process when Host is empty.
struct TPeerTarget {
  std::string Host;
  std::string Port;
  std::string Path;
  std::string User;
  std::string Password;
};

// The target of the database file `path` in `mode`, with the test server's settings.
inline TPeerTarget PeerTarget(fetch_bench::TMode mode, const String& path) {
  using fetch_bench::Env;
  TPeerTarget target;
  if (mode == fetch_bench::mRemote) {
    target.Host = Env("FENWA_FB_HOST", "127.0.0.1").ToUtf8();
    target.Port = Env("FENWA_FB_PORT", "3050").ToUtf8();
  }
  target.Path = path.ToUtf8();
  target.User = Env("FENWA_FB_USER", "SYSDBA").ToUtf8();
  target.Password = Env("FENWA_FB_PASSWORD", "").ToUtf8();
  return target;
}

#if FENWA_BENCH_SOCI
// A SOCI session on the target, in UTF8; Walk runs a SELECT through a rowset of rows.
class TSociWalker {
public:
  explicit TSociWalker(const TPeerTarget& target)
      : FSession(soci::firebird, "service=" + (target.Host.empty() ? target.Path
                                                                   : target.Host + "/" + target.Port + ":" +
                                                                         target.Path) +
                                     " user=" + target.User + " password=" + target.Password + " charset=UTF8") {}

  // The rows of `select`; `sum` gathers every value read.
  long long Walk(const char* select, long long& sum) {
    long long rows = 0;
    soci::rowset<soci::row> rowset = FSession.prepare << select;
    for (const soci::row& row : rowset) {
      ++rows;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (row.get_indicator(i) == soci::i_null) continue;
        switch (row.get_properties(i).get_data_type()) {
          case soci::dt_string:
            sum += static_cast<long long>(row.get<std::string>(i).size());
            break;
          case soci::dt_double:
            sum += static_cast<long long>(row.get<double>(i));
            break;
          case soci::dt_integer:
            sum += row.get<int>(i);
            break;
          case soci::dt_long_long:
            sum += row.get<long long>(i);
            break;
          case soci::dt_unsigned_long_long:
            sum += static_cast<long long>(row.get<unsigned long long>(i));
            break;
          case soci::dt_date:
            sum += row.get<std::tm>(i).tm_sec;
            break;
          default:
            throw std::runtime_error("SOCI gave a column of a type the walk does not read");
        }
      }
    }
    FSession.commit();
    FSession.begin();
    return rows;
  }

private:
  soci::session FSession;
};
#endif

#if FENWA_BENCH_QT
// A QIBASE connection on the target, in UTF8; Walk runs a SELECT through a forward-only query.
class TQtWalker {
public:
  explicit TQtWalker(const TPeerTarget& target) {
    // The driver's plug-in is found through the application object.
    if (QCoreApplication::instance() == nullptr) FApplication = new QCoreApplication(FArgc, FArgv);
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", kName);
    if (!target.Host.empty()) {
      db.setHostName(QString::fromStdString(target.Host));
      db.setPort(std::stoi(target.Port));
    }
    db.setDatabaseName(QString::fromStdString(target.Path));
    db.setUserName(QString::fromStdString(target.User));
    db.setPassword(QString::fromStdString(target.Password));
    db.setConnectOptions("ISC_DPB_LC_CTYPE=UTF8");
    if (!db.open()) throw std::runtime_error("QIBASE: " + db.lastError().text().toStdString());
  }
  TQtWalker(const TQtWalker&) = delete;
  TQtWalker& operator=(const TQtWalker&) = delete;
  ~TQtWalker() {
    QSqlDatabase::database(kName, false).close();
    QSqlDatabase::removeDatabase(kName);
  }

  // The rows of `select`; `sum` gathers every value read.
  long long Walk(const char* select, long long& sum) {
    long long rows = 0;
    {
      QSqlQuery query(QSqlDatabase::database(kName, false));
      query.setForwardOnly(true);
      if (!query.exec(QString::fromUtf8(select)))
        throw std::runtime_error("QIBASE: " + query.lastError().text().toStdString());
      while (query.next()) {
        ++rows;
        sum += query.value(0).toInt();
        sum += query.value(1).toString().size();
        sum += static_cast<long long>(query.value(2).toDouble());
        sum += query.value(3).toDateTime().toMSecsSinceEpoch();
        sum += static_cast<long long>(query.value(4).toDouble());
        sum += query.value(5).toInt();
      }
    }
    QSqlDatabase::database(kName, false).commit();
    return rows;
  }

private:
  static constexpr const char* kName = "peer-walk";
  // The application object outlives the walker: the driver's plug-in stays loaded.
  inline static QCoreApplication* FApplication = nullptr;
  inline static int FArgc = 1;
  inline static char FArgv0[] = "peer-walk";
  inline static char* FArgv[] = {FArgv0, nullptr};
};
#endif

}  // namespace peer_walk
