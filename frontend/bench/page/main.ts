// The running figure as the widget shows it, built for production. The query
// picks what is measured:
//   variant=refs      the figure as shipped (grain circles moved by hand)
//   variant=reactive  the same drawing with the grains rendered by the template
//   variant=idle      the figure not running (the floor: nothing should move)
//   narrow=1          the stream group's blur clipped to a box around the stream
import { createApp, h } from 'vue'
import '../../src/styles/base.css'
import '../../src/styles/themes.css'
import SandGlassSvg from '../../src/components/SandGlassSvg.vue'
// Made by the benchmark's build from SandGlassSvg.vue; no such file exists.
import TemplateRenderedSandGlass from './TemplateRenderedSandGlass.vue'

const query = new URLSearchParams(location.search)
const variant = query.get('variant') ?? 'refs'
const progress = Number(query.get('progress') ?? '0.5')

document.body.style.background = 'linear-gradient(180deg, var(--panel-top), var(--panel-bottom))'
const component = variant === 'reactive' ? TemplateRenderedSandGlass : SandGlassSvg
createApp({ render: () => h(component, { progress, running: variant !== 'idle' }) }).mount('#app')

if (query.get('narrow') === '1') {
  // Grains sway at most 0.42 from x 50 and land no lower than 129; a blur of
  // deviation 2 reaches about 6 units, so this box holds all the glow.
  const defs = document.querySelector('svg.sand-glass defs')!
  const narrow = document.querySelector('#bloom')!.cloneNode(true) as SVGFilterElement
  narrow.id = 'bloom-narrow'
  narrow.setAttribute('x', '38')
  narrow.setAttribute('y', '62')
  narrow.setAttribute('width', '24')
  narrow.setAttribute('height', '74')
  defs.appendChild(narrow)
  const apply = () => document.querySelector('g.stream')?.setAttribute('filter', 'url(#bloom-narrow)')
  apply()
  new MutationObserver(apply).observe(document.querySelector('svg.sand-glass')!, { childList: true })
}
