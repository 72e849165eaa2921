// The kit's style sheets: the tokens first, then the components.

import './tokens.css';
import './kit.css';
import './overlays.css';
