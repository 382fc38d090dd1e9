// New windows that movies ask for (getURL with a window name, "_blank",
// "_new"): the page opens none; each address goes to the host, which applies
// the same rule as to the links that would replace the page.
"use strict";

(() => {
  window.open = function (url) {
    let uri = String(url === undefined ? "" : url);
    try {
      uri = new URL(uri, document.baseURI).href;
    } catch (e) {}
    window.webkit.messageHandlers.drovane.postMessage({ kind: "link", uri });
    return null;
  };
})();
