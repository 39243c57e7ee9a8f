// The PostgreSQL driver ("Provider=PostgreSQL"): sessions over pooled libpq
// connections, one pool per server, database and user.
//
//   Provider=PostgreSQL;Data Source=host[:port];Initial Catalog=<database>;
//   User ID=<role>;Password=<secret>[;Connect Timeout=<seconds>]
//
// Each catalog of an instance is a database of its own on the server. A
// database the driver creates (or first opens) gets the helpers the
// translated dialect relies on: the citext extension, the type domains
// ("NVARCHAR(50)", "BIT", "MONEY", "DATETIME"...) and a text + text operator.
// Sessions run with DateStyle ISO and time zone UTC, so dates travel in one
// form. Statements are prepared once per connection and reused; a pooled
// connection the server dropped is reconnected before its first statement.
//
// Thread-safety: the pool is guarded by a lock; a session (and the
// connection it holds) is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/driver.h"

namespace platform::data::postgres {

Driver& TheDriver();

// The connection string for a "postgresql://user[:password]@host[:port][/db]"
// address and a catalog (the address's database when catalog is empty).
// Raises a database error for an address that is not one.
std::string ConnectionStringFromUrl(std::string_view url, std::string_view catalog = {});

// Closes the idle connections of every pool.
void ReleasePool();

// How many server connections were opened since start.
int64_t ConnectionsOpened();

// The source of the driver's errors (Error.Source).
inline constexpr std::string_view kPostgresSource = "Microsoft OLE DB Provider for PostgreSQL";

}  // namespace platform::data::postgres
