// File prompts of controls that nobody sees (those that draw report
// pictures): the runtime's prompt for FileReference.browse, with its veil,
// would lie over every later picture of the job. Such a prompt is answered
// at once, as the learner's Cancel would answer it, and hidden meanwhile.
"use strict";

const drovanePrompts = (() => {
  // The prompt's box: the closest holder of its file field and its buttons.
  function cancel(root) {
    const input = root.querySelector('input[type="file"]');
    if (!input) return;
    let box = input.parentElement;
    while (box && box !== root && box.querySelectorAll("button").length < 2) box = box.parentElement;
    if (!box || box === root) box = input.parentElement;
    let veil = box;
    while (veil.parentElement) veil = veil.parentElement;  // the prompt's outermost element in the player
    veil.style.setProperty("display", "none", "important");
    const buttons = box.querySelectorAll("button");
    if (buttons.length > 0) buttons[buttons.length - 1].click();  // "Ok", then "Cancel"
  }

  return {
    answerCancelled(id) {
      const el = document.querySelector('.movie[data-control="' + id + '"]');
      if (!el || !el.shadowRoot) return;
      const root = el.shadowRoot;
      new MutationObserver(() => cancel(root)).observe(root, { childList: true, subtree: true });
    },
  };
})();
