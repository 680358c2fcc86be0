#include "platform/database/database.h"

namespace db {

Error::Error(const QString& message, int code)
    : std::runtime_error(message.toStdString())
    , m_code(code)
{
}

} // namespace db
