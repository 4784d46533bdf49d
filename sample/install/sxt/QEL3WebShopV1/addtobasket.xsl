<?xml version="1.0" encoding="UTF-8"?>
<!--
  The add-to-basket control of product rows and the part detail page: a
  small form that puts a part in the given quantity into the session's
  current basket (the basket page's NewParts list) and shows the basket.
  Include it (href="../QEL3WebShopV1/addtobasket.xsl") and call
  "add-to-basket" with partNo (and id1, id2, stroke for a configured part);
  the page's answer carries the RepostToken that the form sends back.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="add-to-basket">
    <xsl:param name="partNo"/>
    <xsl:param name="quantity" select="'1'"/>
    <!-- Empty by default: a param without select is '' at no evaluation. -->
    <xsl:param name="id1"/>
    <xsl:param name="id2"/>
    <xsl:param name="stroke"/>
    <form class="add-to-basket" method="post" action="xQEL.asp">
      <input type="hidden" name="xR" value="QEL3WebShopV1"/>
      <input type="hidden" name="WantedOperation" value="Actualize"/>
      <xsl:if test="$app/RepostToken">
        <input type="hidden" name="RepostToken" value="{$app/RepostToken/@Value}"/>
      </xsl:if>
      <input type="hidden" name="NewParts" value="1"/>
      <input type="hidden" name="DataPartNo_1" value="{$partNo}"/>
      <input type="hidden" name="DataID1_1" value="{$id1}"/>
      <input type="hidden" name="DataID2_1" value="{$id2}"/>
      <input type="hidden" name="DataXITEM_1" value="{$stroke}"/>
      <label class="visually-hidden" for="atb-qty-{$partNo}">
        <xsl:choose><xsl:when test="$german">Menge</xsl:when><xsl:otherwise>Quantity</xsl:otherwise></xsl:choose>
      </label>
      <input class="atb-quantity" id="atb-qty-{$partNo}" name="DataQuantity_1" type="number" min="1"
             step="1" value="{$quantity}" inputmode="numeric"/>
      <button type="submit" class="atb-button" data-part-no="{$partNo}">
        <xsl:choose><xsl:when test="$german">In den Warenkorb</xsl:when><xsl:otherwise>Add to basket</xsl:otherwise></xsl:choose>
      </button>
    </form>
  </xsl:template>
</xsl:stylesheet>
