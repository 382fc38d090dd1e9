// Steps of the page's start, as performance marks ("drovane ...") that the
// benchmark's trace reads: the page parsed, the runtime's WebAssembly module
// asked for and compiled (the runtime fetches and compiles it when the first
// player is built), the first player built, its movie loaded. Each is marked
// once, so that a long visit adds none.
"use strict";

function drovaneMark(name) {
  if (performance.getEntriesByName(name, "mark").length === 0) performance.mark(name);
}

(() => {
  const instantiate = WebAssembly.instantiateStreaming;
  if (!instantiate) return;
  WebAssembly.instantiateStreaming = async function (source, imports) {
    drovaneMark("drovane runtime fetch");
    const out = await instantiate.call(WebAssembly, source, imports);
    drovaneMark("drovane runtime compiled");
    return out;
  };
})();
