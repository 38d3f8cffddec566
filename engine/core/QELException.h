#pragma once

#include <string>

namespace qel {

// Root of the engine's exceptions. Deliberately not derived from
// std::exception: engine failures and standard-library failures are caught
// apart.
class QELException {
public:
    QELException();
    explicit QELException(const char* message);
    explicit QELException(const std::string& message);
    virtual ~QELException();

    virtual const std::string& getMessage() const;

private:
    std::string message;
};

} // namespace qel
