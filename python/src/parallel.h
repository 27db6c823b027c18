// Many series on threads, with Python's signals heard meanwhile.
#pragma once

#include <cstddef>
#include <functional>

namespace quer4_python {

// Calls work(i) once for each i < n, on the calling thread and on up to
// threads - 1 more: as many as could be made, none if no thread can be made.
// Called with the GIL held; releases it while the work runs.  The calling
// thread looks at Python's signals every few hundredths of a second; when a
// handler raises (Ctrl-C: KeyboardInterrupt), the threads stop after the
// series in hand and the exception is raised here.  An exception of work()
// stops them too and is thrown again here.  work() must not need the GIL.
void run_in_parallel(std::size_t n, std::size_t threads,
                     const std::function<void(std::size_t)>& work);

}  // namespace quer4_python
