// The length limit of text fields, counted in the bytes the program keeps.
// A text field stops taking characters at the length its control keeps, instead of cutting them afterwards. The
// program keeps bytes of UTF-8: a character beyond ASCII takes two to four of them, so what is typed or pasted is let
// in whole characters while it fits.
const utf8 = new TextEncoder();
const bytesOf = (text) => utf8.encode(text).length;
export function limitLength(field, max) {
  if (!(max > 0)) return;
  field.maxLength = max;
  let kept = field.value;
  // The program may have changed the text since it was last typed in.
  field.addEventListener('focus', () => { kept = field.value; });
  field.addEventListener('input', () => {
    const now = field.value;
    if (bytesOf(now) <= max) { kept = now; return; }
    let head = 0;
    while (head < kept.length && head < now.length && kept[head] === now[head]) head++;
    let tail = 0;
    while (tail < kept.length - head && tail < now.length - head && kept[kept.length - 1 - tail] === now[now.length - 1 - tail]) tail++;
    // Never between the two halves of a character written as a surrogate pair.
    if (head > 0 && /[\uD800-\uDBFF]/.test(now[head - 1])) head--;
    if (tail > 0 && /[\uDC00-\uDFFF]/.test(now[now.length - tail])) tail--;
    let before = now.slice(0, head), after = now.slice(now.length - tail), inserted = now.slice(head, now.length - tail);
    // (What was kept is not what the field held before this input: the text is cut at its end instead.)
    if (bytesOf(before) + bytesOf(after) > max) { before = ''; after = ''; inserted = now; }
    let room = max - bytesOf(before) - bytesOf(after);
    let taken = '';
    for (const ch of inserted) {
      const size = bytesOf(ch);
      if (size > room) break;
      taken += ch;
      room -= size;
    }
    field.value = kept = before + taken + after;
    field.setSelectionRange(before.length + taken.length, before.length + taken.length);
  });
}
