#pragma once
// libpq, loaded when the first PostgreSQL store opens rather than when the program starts.
// libpq pulls in Kerberos, LDAP and GnuTLS, whose loading and start-up cost more than the
// rest of the site's start together; a site on SQLite (the game's embedded one, which the
// client waits for before its login form) never needs them.
#include <libpq-fe.h>

namespace gamesite {

struct LibPq {
  decltype(&::PQconnectdb) connectdb;
  decltype(&::PQstatus) status;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQfinish) finish;
  decltype(&::PQsetClientEncoding) setClientEncoding;
  decltype(&::PQexec) exec;
  decltype(&::PQexecPrepared) execPrepared;
  decltype(&::PQprepare) prepare;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQresultErrorField) resultErrorField;
  decltype(&::PQclear) clear;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQgetlength) getlength;
  decltype(&::PQcmdTuples) cmdTuples;
  decltype(&::PQconnectdbParams) connectdbParams;
  decltype(&::PQsendQuery) sendQuery;
  decltype(&::PQsendQueryPrepared) sendQueryPrepared;
  decltype(&::PQsendPrepare) sendPrepare;
  decltype(&::PQflush) flush;
  decltype(&::PQconsumeInput) consumeInput;
  decltype(&::PQisBusy) isBusy;
  decltype(&::PQgetResult) getResult;
  decltype(&::PQsocket) socket;
  decltype(&::PQsetnonblocking) setnonblocking;
  decltype(&::PQenterPipelineMode) enterPipelineMode;
  decltype(&::PQexitPipelineMode) exitPipelineMode;
  decltype(&::PQpipelineSync) pipelineSync;
};

// The loaded library, the same for the whole process and never unloaded. Throws StoreError
// when libpq cannot be loaded or lacks one of the calls.
const LibPq& Pq();

}  // namespace gamesite
