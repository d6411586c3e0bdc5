#include "task/progress/NullProgress.h"

namespace Task {

_NullProgress NullProgress;

} // namespace Task
