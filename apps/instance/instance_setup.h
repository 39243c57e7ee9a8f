// Creates an instance: the home directory with platform.xml, config/ (the
// sales and site configuration), data/ (the databases), logs/, mail/pickup/
// and exchange/. With demo, the databases are filled with the documented demo
// shop. Refuses a directory that already holds an instance.
#pragma once

#include <filesystem>
#include <string>

namespace vendra_instance {

// With database_url ("postgresql://user[:password]@host[:port]/prefix"), the
// catalogs become databases <prefix>_<catalog> on that server (prefix
// "vendra" when the address names none), listed in platform.xml so every
// component opens them there; empty: SQLite files under data/.
void CreateInstance(const std::filesystem::path& home, bool demo,
                    const std::string& database_url = {});

// Registers every component of the platform and both libraries (idempotent).
void RegisterAllComponents();

}  // namespace vendra_instance
