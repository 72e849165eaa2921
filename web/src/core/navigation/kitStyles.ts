// The kit's tokens and component styles, for the frames here that are drawn with kit pieces.
import '../../kit/tokens.css';
import '../../kit/kit.css';
