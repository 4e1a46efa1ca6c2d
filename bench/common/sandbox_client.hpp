// The MariaDB C connector as the benchmarks' per-item clients use it: one connection to the
// sandbox server and prepared statements, each closed by its owner.
#pragma once

#include <mariadb/mysql.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace varnel::bench {

struct ConnectionCloser {
    void operator()(MYSQL* connection) const { mysql_close(connection); }
};
struct StatementCloser {
    void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};
using Connection = std::unique_ptr<MYSQL, ConnectionCloser>;
using Statement = std::unique_ptr<MYSQL_STMT, StatementCloser>;

inline std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

/// A utf8mb4 connection to `database` on the server MARIADB_SANDBOX_HOST/PORT/USER/PASSWORD
/// name; throws std::runtime_error with the connector's message.
inline Connection connectToSandbox(const std::string& database) {
    Connection connection(mysql_init(nullptr));
    if (!connection) throw std::runtime_error("connect failed: out of memory");
    mysql_optionsv(connection.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(connection.get(), environment("MARIADB_SANDBOX_HOST").c_str(),
                            environment("MARIADB_SANDBOX_USER").c_str(),
                            environment("MARIADB_SANDBOX_PASSWORD").c_str(), database.c_str(),
                            std::stoi(environment("MARIADB_SANDBOX_PORT")), nullptr, 0))
        throw std::runtime_error("connect failed: " + std::string(mysql_error(connection.get())));
    return connection;
}

/// `sql` prepared on `connection`; throws std::runtime_error with the server's message.
inline Statement prepare(MYSQL* connection, const std::string& sql) {
    Statement statement(mysql_stmt_init(connection));
    if (!statement || mysql_stmt_prepare(statement.get(), sql.data(), sql.size()) != 0)
        throw std::runtime_error("prepare failed: " + std::string(mysql_error(connection)));
    return statement;
}

/// A string parameter bound to `value`, its length kept in `length`; both must outlive the bind.
inline MYSQL_BIND textParameter(const std::string& value, unsigned long& length) {
    MYSQL_BIND bind{};
    length = static_cast<unsigned long>(value.size());
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = const_cast<char*>(value.data());
    bind.buffer_length = length;
    bind.length = &length;
    return bind;
}

}  // namespace varnel::bench
