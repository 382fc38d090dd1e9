#include "app/disc/movie_queue.h"

namespace drovane {

void QueueMovieCommand(TFlashPlayerControl* control, const std::u16string& name,
                       const std::u16string& payload) {
  if (!control || control->ReadyState() != 4) return;
  static const std::u16string kQueue = u"API._sCommand";
  // A backend whose movie runs apart from the host appends in one step, so
  // that the movie cannot take the queue between the read and the write.
  if (control->AppendToQueue(kQueue, name + u";" + payload)) return;
  std::u16string queue = control->GetVariable(kQueue).value_or(u"");
  if (queue == u"undefined") queue.clear();
  if (!queue.empty()) queue += u'|';
  queue += name;
  queue += u';';
  queue += payload;
  control->SetVariable(kQueue, queue);
}

}  // namespace drovane
