// The page's last console lines, kept so that the host can log them with a
// movie that failed to start: the runtime writes what went wrong (a panic's
// message and stack, a WebAssembly trap) only to the console.
"use strict";

const drovaneConsole = (() => {
  const keep = 60;
  const lines = [];

  function add(level, args) {
    let text;
    try {
      text = args.map((a) => (a instanceof Error ? a.stack || String(a) : String(a))).join(" ");
    } catch (e) {
      text = "(a message that cannot be shown)";
    }
    lines.push(level + ": " + text.replace(/%c/g, ""));
    if (lines.length > keep) lines.shift();
  }

  for (const level of ["log", "info", "warn", "error"]) {
    const original = console[level];
    console[level] = function (...args) {
      add(level, args);
      return original.apply(this, args);
    };
  }
  window.addEventListener("error", (e) => add("uncaught", [e.error || e.message]));
  window.addEventListener("unhandledrejection", (e) => add("unhandled rejection", [e.reason]));

  return {
    // The kept lines, oldest first, one a line.
    text() {
      return lines.join("\n");
    },
  };
})();
