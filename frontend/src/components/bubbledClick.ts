// Click handlers whose work depends on clicks bubbling up from inside.
//
// Vue skips a template handler on an ancestor when the click was first seen
// (by an inner handler, stamped with the wall clock) no later than the moment
// the ancestor's listener was attached; that guards against listeners added
// during the click's own dispatch. Once the system clock is set back, every
// click looks older than the listener until the clock catches up, so the
// ancestor's work silently stops. A listener added by hand has no such check.
// Ours are attached at mount, when no click can be on its way through them.
import { onMounted, type Ref } from 'vue'

export function useBubbledClick(target: Readonly<Ref<HTMLElement | null>>, handler: (event: MouseEvent) => void): void {
  // Never removed: the element is dropped with its view, and a click that
  // unmounts the view (a confirm closing the editor) must still meet it on
  // the rest of its way up.
  onMounted(() => target.value?.addEventListener('click', handler))
}
