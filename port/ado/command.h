// A statement to run on a connection, with its text, type, timeout and
// positional parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "port/ado/ado_constants.h"
#include "port/ado/variant.h"

namespace os::ado {

class Connection;
class Recordset;

class Command {
 public:
  Command() = default;

  void PutRefActiveConnection(std::shared_ptr<Connection> connection) { connection_ = std::move(connection); }
  const std::shared_ptr<Connection>& GetActiveConnection() const { return connection_; }
  // The statement text or procedure name, as UTF-16.
  void PutCommandText(std::u16string text) { text_ = std::move(text); }
  const std::u16string& GetCommandText() const { return text_; }
  void PutCommandType(CommandType type) { type_ = type; }
  CommandType GetCommandType() const { return type_; }
  // Seconds the statement may take (0: no limit).
  void PutCommandTimeout(int32_t seconds) { timeout_ = seconds; }
  int32_t GetCommandTimeout() const { return timeout_; }

  // Values for the "?" markers of the text, in order.
  void AppendParameter(Variant value) { parameters_.push_back(std::move(value)); }
  void ClearParameters() { parameters_.clear(); }

  // Runs the text (kCommandText) or calls the procedure it names
  // (kCommandStoredProcedure, with one marker per parameter). Returns a forward-only,
  // read-only recordset, closed when the statement produced no rows.
  // `recordsAffected`, when given, receives the count of changed rows (-1
  // when the driver cannot tell). With kExecuteNoRecords in `options` every
  // result is read to its end and the recordset returned is closed. Raises
  // ComError.
  std::shared_ptr<Recordset> Execute(int32_t* recordsAffected, int32_t options);

 private:
  std::shared_ptr<Connection> connection_;
  std::u16string text_;
  CommandType type_ = kCommandUnknown;
  int32_t timeout_ = kDefaultCommandTimeout;
  std::vector<Variant> parameters_;
};

}  // namespace os::ado
