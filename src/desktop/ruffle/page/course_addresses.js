// Root-relative addresses of a course's movies ("/SCO_0001/x.swf") resolve
// to the scheme's root, outside the course's own addresses: the runtime
// would keep what it keeps per address (shared objects above all) there,
// shared by every course. The page's loads of such an address go to the
// same file at the course's address instead, which the runtime then takes
// as the movie's address, as for a relative load.
"use strict";

const drovaneCourseAddresses = (() => {
  const root = "drovane://player/";
  const areas = ["runtime/", "course/", "movie/", "command/"];
  let course = null;  // "drovane://player/course/KEY/"

  function courseAddress(url) {
    if (!course || typeof url !== "string" || !url.startsWith(root)) return null;
    const path = url.substring(root.length);
    if (areas.some((area) => path.startsWith(area))) return null;
    return course + path;
  }

  const fetch = window.fetch;
  window.fetch = function (resource, init) {
    const url = resource instanceof Request ? resource.url : String(resource);
    const moved = courseAddress(url);
    if (moved === null) return fetch.call(this, resource, init);
    return fetch.call(this, resource instanceof Request ? new Request(moved, resource) : moved, init);
  };

  return {
    // The course's own addresses start with this.
    setCourse(address) {
      course = address;
    },
    courseAddress,
  };
})();
