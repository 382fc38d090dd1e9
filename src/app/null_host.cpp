#include "app/null_host.h"

namespace drovane {

TFormHost TNullFormHost::Host(TMovieHost& movies, TReportRunner* reports) {
  return TFormHost{movies, *this, *this, *this, *this, *this, *this, *this, *this, reports};
}

}  // namespace drovane
