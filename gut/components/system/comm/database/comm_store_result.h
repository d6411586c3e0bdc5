#pragma once

#include <QString>

#include <string>

namespace Comm {

// What became of a commit that a server's store was asked to keep: kept
// (durable), refused at once while the store cannot write, refused because
// one of its objects could not be given an archive id, or failed in a file
// operation, with the errno and the path.
class [[nodiscard]] StoreResult {
public:
    enum class Kind {
        Ok,
        Refused,
        Unmappable,
        IoError
    };

    StoreResult() = default;
    static StoreResult Ok() { return {}; }
    // `why` says what the store cannot do, for the refusal's text.
    static StoreResult Refused(QString const& why);
    static StoreResult Unmappable();
    static StoreResult IoError(int error, std::string const& path);

    Kind GetKind() const { return m_kind; }
    bool IsOk() const { return m_kind == Kind::Ok; }
    explicit operator bool() const { return IsOk(); }
    int GetError() const { return m_error; }
    std::string const& GetPath() const { return m_path; }
    // For the user and the log: empty for Ok.
    QString GetText() const;

private:
    Kind m_kind = Kind::Ok;
    int m_error = 0;
    std::string m_path;
    QString m_why;
};

} // namespace Comm
