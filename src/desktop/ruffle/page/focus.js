// The keyboard belongs to the movie that is shown, without a click: the host
// gives it the focus when it has loaded and whenever the view gets the focus
// back (after a dialog). Ctrl with a letter is a shortcut, never text: the
// movie's Key listeners hear it, its text fields do not type the letter.
"use strict";

const drovaneFocus = (() => {
  function elementOf(id) {
    return document.querySelector('.movie[data-control="' + id + '"]');
  }

  // Ctrl with a letter: the runtime does not get the character, so a text
  // field does not type it. Ctrl with A, C, V or X stays as it is: the
  // runtime's text fields take those as select all, copy, paste and cut.
  window.addEventListener(
    "keydown",
    (e) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.length !== 1 || "acvxACVX".includes(e.key)) return;
      Object.defineProperty(e, "key", { value: "Unidentified" });
    },
    true,
  );

  return {
    give(id) {
      const el = elementOf(id);
      if (!el || el.classList.contains("hidden")) return false;
      el.focus({ preventScroll: true });
      return document.activeElement === el;
    },
  };
})();
