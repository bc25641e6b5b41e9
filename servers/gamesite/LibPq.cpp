/*
 * Opens the PostgreSQL client library at run time and fills a table of function pointers from it.
 * The first call of Pq() runs Load(), which resolves one symbol per table entry through Bind();
 * later calls return the same table. A missing library or symbol leaves as a StoreError, so a
 * caller gets either a complete table or an exception.
 */
#include "gamesite/LibPq.h"

#include <dlfcn.h>

#include <string>

#include "gamesite/Store.h"

namespace gamesite {
namespace {

template <typename Function>
void Bind(void* library, const char* name, Function& function) {
  // The type comes from the field passed in, so the compiler cannot check that the name belongs to
  // it: a mismatched pair would compile and go wrong only when called.
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (!function) throw StoreError(std::string("libpq has no ") + name);
}

LibPq Load() {
  // The library's run-time name, as the development package links it.
  void* library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // Reading dlerror() also clears it, so the text is fetched once and kept; it may be null, from
    // which no std::string can be built.
    const char* why = ::dlerror();
    throw StoreError(std::string("cannot load libpq for PostgreSQL: ") + (why ? why : "unknown error"));
  }
  LibPq pq{};
  Bind(library, "PQconnectdb", pq.connectdb);
  Bind(library, "PQstatus", pq.status);
  Bind(library, "PQerrorMessage", pq.errorMessage);
  Bind(library, "PQfinish", pq.finish);
  Bind(library, "PQsetClientEncoding", pq.setClientEncoding);
  Bind(library, "PQexec", pq.exec);
  Bind(library, "PQexecPrepared", pq.execPrepared);
  Bind(library, "PQprepare", pq.prepare);
  Bind(library, "PQresultStatus", pq.resultStatus);
  Bind(library, "PQresultErrorField", pq.resultErrorField);
  Bind(library, "PQclear", pq.clear);
  Bind(library, "PQntuples", pq.ntuples);
  Bind(library, "PQgetvalue", pq.getvalue);
  Bind(library, "PQgetlength", pq.getlength);
  Bind(library, "PQcmdTuples", pq.cmdTuples);
  Bind(library, "PQconnectdbParams", pq.connectdbParams);
  Bind(library, "PQsendQuery", pq.sendQuery);
  Bind(library, "PQsendQueryPrepared", pq.sendQueryPrepared);
  Bind(library, "PQsendPrepare", pq.sendPrepare);
  Bind(library, "PQflush", pq.flush);
  Bind(library, "PQconsumeInput", pq.consumeInput);
  Bind(library, "PQisBusy", pq.isBusy);
  Bind(library, "PQgetResult", pq.getResult);
  Bind(library, "PQsocket", pq.socket);
  Bind(library, "PQsetnonblocking", pq.setnonblocking);
  Bind(library, "PQenterPipelineMode", pq.enterPipelineMode);
  Bind(library, "PQexitPipelineMode", pq.exitPipelineMode);
  Bind(library, "PQpipelineSync", pq.pipelineSync);
  return pq;  // the library stays loaded for the process's life
}

}  // namespace

const LibPq& Pq() {
  // Loaded once, by the first store that needs it; a failed load is tried again next time.
  static const LibPq pq = Load();
  return pq;
}

}  // namespace gamesite
