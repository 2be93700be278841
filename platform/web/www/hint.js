// A field that still holds exactly its hint has it selected whole by a click into it, so typing replaces it.
export function selectHintOnEntry(field, hint) {
  if (!hint) return;
  field.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || field.readOnly || field.value !== hint) return;
    // The caret the click would place would leave the hint in front of what is typed.
    e.preventDefault();
    field.focus();
    field.select();
  });
}
